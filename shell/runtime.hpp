#pragma once
// The window-shell runtime: it owns the event loop and the engine, and ends the loop.
// What it keeps is split by who may touch it: the registry of windows, webviews and
// browser-data contexts is shared with the bridge's threads under its own lock; the
// run events, other starts' marks, the engine's availability and the exit are the
// loop thread's alone. Created on the main thread, which alone runs the loop.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/another_starts.hpp"
#include "shell/engine.hpp"
#include "shell/event_loop.hpp"
#include "shell/registry.hpp"
#include "shell/run_event.hpp"

namespace qb::shell {

class Runtime {
 public:
  using EngineFactory =
      std::function<std::expected<std::unique_ptr<Engine>, std::string>(EventLoop& loop)>;
  // Must be called on the thread that will run the loop. The engine is made for the
  // runtime's own loop; its failure is the runtime's.
  [[nodiscard]] static std::expected<std::unique_ptr<Runtime>, std::string> create(
      const EngineFactory& make_engine);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  // Any thread: posting is how other threads reach the engine.
  EventLoop& loop() { return loop_; }
  // Any thread.
  Registry& registry() { return registry_; }
  [[nodiscard]] const Registry& registry() const { return registry_; }

  // --- Loop thread only from here on. ---

  Engine& engine() { return *engine_; }
  // Fixed the first time it is asked, which is when the first webview is made: the
  // engine may still be finding out while the first window is put on the screen.
  [[nodiscard]] bool engine_available() const {
    if (!engine_available_) engine_available_ = engine_->available();
    return *engine_available_;
  }

  void on_run_event(RunEventHandler handler) { events_.add(std::move(handler)); }
  // Opens the windows of another start of the program; see AnotherStarts.
  void on_another_start(std::function<void()> handler) { starts_.on_start(std::move(handler)); }
  void mark_setup_done() { starts_.mark_setup_done(); }
  [[nodiscard]] bool setup_done() const { return starts_.setup_done(); }

  // Runs the loop and returns the exit code. Ready is the loop's first task, so
  // start-up's windows come before anything else is handled; exit is delivered
  // before the windows, webviews and the engine are released, so whoever could still
  // post to the loop (the signal watcher) lets go of it first.
  int run();

  // The close button, Ctrl+W, a signal: the window closes, since nothing in this
  // program holds a close back.
  void request_close(const std::string& window_label);
  void request_close_all();
  // Ends the loop at once, windows or not. The first request's code is the exit code
  // (0 when it has none: the last window went away); later requests change nothing,
  // except an engine failure's.
  void request_exit(std::optional<int> code);
  // The engine died: report it on standard error and end with a non-zero code.
  void engine_failed(const std::string& reason);

 private:
  Runtime() = default;
  void on_window_event(const std::string& label, WindowEventKind kind);
  void destroy_window(const std::string& label);

  EventLoop loop_;
  Registry registry_;

  // Loop thread only.
  std::unique_ptr<Engine> engine_;
  mutable std::optional<bool> engine_available_;
  RunEvents events_;
  AnotherStarts starts_;
  int exit_code_ = 0;
  bool exiting_ = false;  // an exit is under way: its code stands
};

}  // namespace qb::shell
