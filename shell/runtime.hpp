#pragma once
// The window-shell runtime: the event loop, the window and webview registries, the
// browser-data contexts, the process-wide shared state and the run events. Created
// on the main thread; only that thread runs the loop and touches the engine.
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "shell/engine.hpp"
#include "shell/event_loop.hpp"

namespace qb::shell {

enum class RunEventKind { Ready, WindowEvent, ExitRequested, Exit };

struct RunEvent {
  RunEventKind kind = RunEventKind::Ready;
  std::string label;                                        // WindowEvent
  WindowEventKind window_event = WindowEventKind::Focused;  // WindowEvent
  std::optional<int> exit_code;                             // ExitRequested
  FileDrop drop;                                            // WindowEvent FilesDropped

  static RunEvent ready() { return RunEvent{}; }
  static RunEvent window(std::string label, WindowEventKind kind) {
    RunEvent e;
    e.kind = RunEventKind::WindowEvent;
    e.label = std::move(label);
    e.window_event = kind;
    return e;
  }
  static RunEvent exit_requested(std::optional<int> code) {
    RunEvent e;
    e.kind = RunEventKind::ExitRequested;
    e.exit_code = code;
    return e;
  }
  static RunEvent exit() {
    RunEvent e;
    e.kind = RunEventKind::Exit;
    return e;
  }
};
using RunEventHandler = std::function<void(const RunEvent&)>;

// One per distinct browser data folder: the engine environment made by its first
// webview and reused by the others, and the custom schemes registered in it.
struct BrowserDataContext {
  std::string folder;
  std::shared_ptr<EngineEnvironment> environment;  // loop thread only
  std::vector<std::string> protocols;              // guarded by the store's lock
};

struct WindowEntry {
  std::string label;
  std::string title;
  std::string webview_label;  // empty once the page has closed its view
  // The last focus happening handed on. An engine may learn of one change twice
  // (the window's activation and its webview's keyboard focus); it counts once.
  std::optional<bool> focused;
};

struct WebviewEntry {
  std::string label;
  std::string window_label;
  std::string url;  // the address it was told to load
  std::shared_ptr<BrowserDataContext> context;
};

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

  EventLoop& loop() { return loop_; }
  // The engine: loop thread only.
  Engine& engine() { return *engine_; }
  // Fixed the first time it is asked, which is when the first webview is made: the
  // engine may still be finding out while the first window is put on the screen.
  // Loop thread only.
  [[nodiscard]] bool engine_available() const {
    if (!engine_available_) engine_available_ = engine_->available();
    return *engine_available_;
  }

  // Registries (any thread).
  [[nodiscard]] bool label_taken(const std::string& label) const;
  void add_window(WindowEntry window);
  void add_webview(WebviewEntry webview);
  [[nodiscard]] std::optional<WindowEntry> window(const std::string& label) const;
  [[nodiscard]] std::optional<WebviewEntry> webview(const std::string& label) const;
  [[nodiscard]] bool has_webview(const std::string& label) const;
  [[nodiscard]] std::vector<std::string> window_labels() const;
  // Drops a window and its webview from the registries without any event (a
  // creation that failed half-way).
  void forget_window(const std::string& label);

  // The context for a folder, made on first use (any thread).
  std::shared_ptr<BrowserDataContext> data_context(const std::string& folder);
  // Records `scheme` in the context; false when it was already there.
  bool record_protocol(BrowserDataContext& context, const std::string& scheme);

  // Process-wide shared state, one value per type, set during start-up.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard g(mutex_);
    state_[std::type_index(typeid(T))] = std::move(value);
  }
  template <class T>
  [[nodiscard]] std::shared_ptr<T> state() const {
    std::lock_guard g(mutex_);
    auto it = state_.find(std::type_index(typeid(T)));
    return it == state_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  // Run-event handlers, called in the order added (loop thread).
  void on_run_event(RunEventHandler handler);
  // Called (loop thread) when another start of the program asks this one for its
  // windows; see EngineCallbacks::on_another_start. Asks that come before set-up is
  // done wait for it.
  void on_another_start(std::function<void()> handler) { another_start_ = std::move(handler); }

  // Loop thread: the configured windows exist (recorded once, never cleared); runs
  // the other starts' asks that came meanwhile.
  void mark_setup_done();
  [[nodiscard]] bool setup_done() const { return setup_done_; }

  // Delivers ready, runs the loop until it ends, delivers exit, releases the
  // windows, webviews and the engine, and returns the exit code.
  int run();

  // Loop thread: asks a window to close (the close button, Ctrl+W, a signal).
  void request_close(const std::string& window_label);
  // Loop thread: asks every window to close.
  void request_close_all();
  // Loop thread: ends the loop at once, windows or not, with `code` (0 when none is
  // given: the last window went away).
  void request_exit(std::optional<int> code);
  // The engine died: report it on standard error and end with a non-zero code.
  void engine_failed(const std::string& reason);

 private:
  Runtime() = default;
  void on_window_event(const std::string& label, WindowEventKind kind);
  void destroy_window(const std::string& label);
  void emit(const RunEvent& event);

  EventLoop loop_;
  std::unique_ptr<Engine> engine_;
  mutable std::optional<bool> engine_available_;

  mutable std::mutex mutex_;
  std::map<std::string, WindowEntry> windows_;
  std::map<std::string, WebviewEntry> webviews_;
  // Keyed by path::comparable(folder): one context however the folder is spelled.
  std::map<std::string, std::shared_ptr<BrowserDataContext>> contexts_;
  std::map<std::type_index, std::shared_ptr<void>> state_;

  std::vector<RunEventHandler> handlers_;  // loop thread
  std::function<void()> another_start_;
  bool setup_done_ = false;
  int waiting_starts_ = 0;
  bool closing_all_ = false;  // every window was asked to close: no start opens more
  int exit_code_ = 0;
  bool exiting_ = false;
};

}  // namespace qb::shell
