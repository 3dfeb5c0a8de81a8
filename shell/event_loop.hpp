#pragma once
// The program's one event loop. It runs on the main thread for the life of the
// process; every other thread reaches windows, webviews and the engine by posting a
// task to it, optionally waiting on a one-shot reply.
//
// The rules (order, one-shot replies, the closed text, nested run_until) live here
// once. How the loop thread sleeps and is woken is the platform's: a condition
// variable on Linux, the thread's message queue on Windows, where window messages
// and engine callbacks must keep flowing while the loop waits for tasks, and where
// the system's own message loops (a window being moved or sized, a menu) must run
// queued tasks too.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "shell/texts.hpp"

namespace qb::shell {

// The platform half of the loop: how the loop thread waits for work and how any
// thread wakes it. One implementation per platform (event_loop_posix.cpp,
// event_loop_win32.cpp).
class LoopWaiter {
 public:
  using Clock = std::chrono::steady_clock;
  // Made on the loop thread. `run_queued` runs the tasks queued so far, if the loop
  // allows it at that moment: a platform whose wake can reach the loop thread
  // through a message loop other than the waiter's own calls it from there.
  static std::unique_ptr<LoopWaiter> make(std::function<void()> run_queued);
  virtual ~LoopWaiter() = default;
  // Loop thread: returns once woken, at the deadline (none: no deadline), or
  // earlier; the caller checks its own state again either way. Native events that
  // arrive meanwhile are dispatched inside the wait.
  virtual void wait(std::optional<Clock::time_point> deadline) = 0;
  // Any thread: ends the current or the next wait. Wakes are not counted.
  virtual void wake() = 0;
};

class EventLoop {
 public:
  using Task = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  // The loop belongs to the thread that creates it.
  EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  ~EventLoop();

  // Queues a task for the loop thread; tasks run in the order posted. False (and the
  // task is dropped unrun) once the loop has ended.
  bool post(Task task);

  // Runs `fn` on the loop thread and waits for its result. On the loop thread itself
  // it runs at once. Fails with "the event loop has been closed" when the loop ended
  // before the task could run.
  template <class F>
  [[nodiscard]] auto call(F&& fn) -> std::expected<std::invoke_result_t<F>, std::string>;

  // Runs tasks until quit(). Returns at once when the loop has already ended.
  void run();
  // Runs tasks, nested inside whatever the loop thread is doing, until `done` is
  // true, the deadline passes or the loop is told to end. True when `done` held.
  // Engines use it to wait for their own start-up while events keep flowing.
  bool run_until(const std::function<bool()>& done, Clock::time_point deadline);

  // Asks the loop to end; tasks already queued still run before run() returns.
  void quit();
  // Marks the loop ended: later posts fail, and queued tasks are dropped unrun
  // (their waiting callers get the closed error).
  void close();

  [[nodiscard]] bool on_loop_thread() const { return std::this_thread::get_id() == owner_; }
  [[nodiscard]] bool closed() const;
  [[nodiscard]] bool quit_requested() const;

 private:
  // The first queued task; `ended` tells whether the loop is over and has none.
  std::optional<Task> pop(bool& ended);
  // A queued task, or nothing after one wait (woken, deadline, native events).
  std::optional<Task> next(std::optional<Clock::time_point> deadline);
  void run_task(Task& task);
  // The waiter's way in from a message loop that is not the loop's own.
  void run_queued_from_native();

  std::thread::id owner_;
  std::unique_ptr<LoopWaiter> waiter_;
  mutable std::mutex mutex_;
  std::deque<Task> queue_;
  bool quit_ = false;
  bool closed_ = false;
  // Loop thread only: true while the innermost thing the loop thread does is the
  // loop's own wait (of run() or run_until()), false while a task runs. Tasks
  // reached through another message loop run only when it is true: inside a wait
  // they run where the wait would have run them anyway, never in the middle of
  // another task (a dialog it shows, a message it sends).
  bool in_wait_ = false;
};

namespace detail {
// Shared between a waiting caller and the task it posted. If the task is destroyed
// without having run (the loop ended first), the caller learns that instead of
// waiting for ever.
template <class R>
struct OneShot {
  std::mutex m;
  std::condition_variable cv;
  std::optional<std::expected<R, std::string>> value;
  void set(std::expected<R, std::string> v) {
    std::lock_guard g(m);
    if (!value) value.emplace(std::move(v));
    cv.notify_all();
  }
};

template <class R, class F>
struct ReplyingTask {
  std::shared_ptr<OneShot<R>> slot;
  std::shared_ptr<F> fn;  // shared so the std::function wrapper may copy us
  void operator()() {
    if constexpr (std::is_void_v<R>) {
      (*fn)();
      slot->set({});
    } else {
      slot->set((*fn)());
    }
  }
};
}  // namespace detail

template <class F>
auto EventLoop::call(F&& fn) -> std::expected<std::invoke_result_t<F>, std::string> {
  using R = std::invoke_result_t<F>;
  if (on_loop_thread()) {
    if (closed()) return std::unexpected(std::string(kLoopClosed));
    if constexpr (std::is_void_v<R>) {
      fn();
      return {};
    } else {
      return fn();
    }
  }
  auto slot = std::make_shared<detail::OneShot<R>>();
  auto f = std::make_shared<std::decay_t<F>>(std::forward<F>(fn));
  // The guard outlives every copy of the task: when the last copy goes without the
  // task having run, the waiting caller is told the loop is closed.
  struct Guard {
    std::shared_ptr<detail::OneShot<R>> slot;
    ~Guard() { slot->set(std::unexpected(std::string(kLoopClosed))); }
  };
  std::shared_ptr<Guard> guard(new Guard{slot});
  detail::ReplyingTask<R, std::decay_t<F>> task{slot, f};
  if (!post([task, guard]() mutable { task(); })) return std::unexpected(std::string(kLoopClosed));
  guard.reset();
  std::unique_lock lock(slot->m);
  slot->cv.wait(lock, [&] { return slot->value.has_value(); });
  return std::move(*slot->value);
}

}  // namespace qb::shell
