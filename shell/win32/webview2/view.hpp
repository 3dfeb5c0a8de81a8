#pragma once
// One webview of the WebView2 engine: what it is made from, the engine's objects
// that make it up, and their set-up in its window's container, from the controller
// to the navigation to its first address. The set-up runs at creation, and again in
// the same container when the browser process has ended; what it gives the engine
// before the page loads (settings, scripts, request filters) is what the Linux
// engine's target_setup gives each of its targets.
#include <windows.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "shell/engine.hpp"
#include "shell/event_loop.hpp"
#include "shell/page_recovery.hpp"
#include "shell/win32/webview2/com.hpp"
#include "shell/win32/webview2/events.hpp"
#include "shell/win32/webview2/frames.hpp"
#include "shell/win32/webview2/process_failure.hpp"
#include "shell/win32/webview_backend.hpp"

namespace qb::webview2 {

class Webview2Environment final : public shell::EngineEnvironment,
                                  public std::enable_shared_from_this<Webview2Environment> {
 public:
  Webview2Environment(ComPtr<Environment> made, shell::EnvironmentOptions made_with)
      : environment(std::move(made)), options(std::move(made_with)) {}
  // Made again, on the same profile with the same options, when the browser
  // process ends under it.
  ComPtr<Environment> environment;
  shell::EnvironmentOptions options;
};

struct View {
  std::string label;
  std::string window_label;
  HWND container = nullptr;
  shell::ViewDesc desc;
  shell::win32::WebviewOwner* host = nullptr;
  std::shared_ptr<Webview2Environment> environment;
  ComPtr<Controller> controller;
  ComPtr<WebView> webview;
  // The handlers added to the controller and the webview, removed when the view closes.
  EventTokens events;
  // Counts the engines the view has had: a reply meant for a page of an engine that
  // has since ended is dropped, never evaluated in the new one.
  std::uint64_t generation = 1;
  Frames frames;
  PageFailures failures;
  // A POST of this page came without its body stream, and that was said.
  bool told_body_missing = false;
  // What its page's renderer dying leads to; made with the view.
  std::unique_ptr<shell::PageRecovery> recovery;
  // While build() sets the view up it waits for the engine, and the loop runs
  // meanwhile: a close then only marks the view (after closing its controller), and
  // the builder, which still holds it, abandons the set-up and lets go of it.
  bool building = false;
  bool closing = false;
  // Whether the view's window went: closed, or its container destroyed.
  [[nodiscard]] bool gone() const { return closing || !IsWindow(container); }
};

// Held by whoever runs build(): while it lives, the view is the builder's to let go.
class BuildToken {
 public:
  explicit BuildToken(View& v) : v_(v) { v_.building = true; }
  BuildToken(const BuildToken&) = delete;
  BuildToken& operator=(const BuildToken&) = delete;
  ~BuildToken() { v_.building = false; }
  // The window was closed while the set-up waited: the view is to be let go.
  [[nodiscard]] bool abandoned() const { return v_.closing; }

 private:
  View& v_;
};

// A controller for the view's container, with the controller options the runtime
// takes; the engine's error when it fails. The wait for it ends early when the view's
// window goes (kWindowGone), and a controller that still comes is closed.
[[nodiscard]] std::expected<ComPtr<Controller>, std::string> make_controller(
    shell::EventLoop& loop, Environment* environment, HWND container, const shell::ViewDesc& desc,
    const View& v);

// Adds the handlers of the webview's events, which the backend answers.
using AddHandlers = std::function<std::expected<void, std::string>(View&)>;

// The controller (unless the view has one already) and everything on it, up to the
// navigation to the view's address; the handlers come after the settings and before
// the scripts. A failure closes the controller again. Each wait for the engine ends early when the
// view's window goes; the set-up then stops with kWindowGone, calling nothing more on the engine's
// objects (a controller that was closed, or whose window went, takes no call).
[[nodiscard]] std::expected<void, std::string> build(shell::EventLoop& loop, View& v,
                                                     const AddHandlers& add_handlers);

}  // namespace qb::webview2
