#pragma once
// A webview's answer to its page's renderer dying, the same on every engine: the
// rules are PageCrashes' (shell/crash_recovery.hpp); this carries them out through
// the few things an engine does for it (reload, navigate, tell the top document's
// address), and keeps the timer of the next try.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/crash_recovery.hpp"
#include "shell/event_loop.hpp"

namespace qb::shell {

// The shell's page for a view whose page keeps dying, as a data: address. It is
// made in memory and shown by navigating to it, rather than served from the local
// origin or through the bridge: a data: document needs no request handler, no
// interception, no network and no page script, so it comes up whatever part of the
// shell or of the business system failed, and the local origin keeps serving its
// bundle and nothing else. Its "Try again" is a plain link to `first_address`, which
// works with scripts off and with no bridge. `name` heads it (the window's title);
// `pause` is the time left before the shell tries by itself.
[[nodiscard]] std::string stopped_responding_url(std::string_view name,
                                                 std::string_view first_address,
                                                 CrashRecovery::Clock::duration pause);

// Runs a task on the loop once a pause has passed, unless it is destroyed first.
// The loop has no timers; the pauses this is for are minutes long and rare (one at a
// time per view), so a thread that sleeps through the pause and posts is enough.
// Made and destroyed on the loop thread; the task runs there, never after the
// destructor.
class DelayedTask {
 public:
  DelayedTask(EventLoop& loop, CrashRecovery::Clock::time_point at, EventLoop::Task task);
  DelayedTask(const DelayedTask&) = delete;
  DelayedTask& operator=(const DelayedTask&) = delete;
  ~DelayedTask();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool cancelled = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;
};

class PageRecovery {
 public:
  using Clock = CrashRecovery::Clock;
  // What the engine does for the recovery; each looks the view up again, and does
  // nothing when it has gone.
  struct Engine {
    std::function<void()> reload;
    std::function<void(const std::string& url)> navigate;
    // The address of the view's top document now; empty when the engine cannot say.
    std::function<std::string()> address;
  };

  // `label` names the view in the log; `name` and `first_address` go into the
  // shell's page. `pauses`: PageCrashes'.
  PageRecovery(EventLoop& loop, std::string label, std::string name, std::string first_address,
               Engine engine, std::vector<Clock::duration> pauses = {});

  // How long after the shell's page was asked for a renderer's death is taken for
  // that page's, whatever the engine names as the view's address by then.
  static constexpr Clock::duration kArrival = std::chrono::seconds(2);

  // The renderer of the view's top document died (loop thread).
  void renderer_died();

 private:
  // `dying`: asked for a renderer that just died, which may be the one that was
  // bringing the shell's page (see kArrival).
  [[nodiscard]] bool on_own_page(bool dying = false) const;
  void show_own_page(Clock::time_point now);
  void retry();

  EventLoop& loop_;
  std::string label_;
  std::string name_;
  std::string first_address_;
  Engine engine_;
  PageCrashes crashes_;
  std::string own_page_;  // the address of the shell's page last shown
  // When the shell's page was last asked for.
  Clock::time_point shown_at_{};
  std::unique_ptr<DelayedTask> next_try_;
};

}  // namespace qb::shell
