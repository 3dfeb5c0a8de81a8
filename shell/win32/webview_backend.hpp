#pragma once
// The part of the Windows engine that lives inside a window's container: the
// embedded browser. The window shell makes the top-level window and the container
// child and hands the container to a backend, which puts its webview there: the
// WebView2 engine in the program, a backend that makes nothing in the shell's own
// checks.
#include <windows.h>

#include <expected>
#include <memory>
#include <string>

#include "shell/engine.hpp"

namespace qb::shell::win32 {

// What a backend may tell the window shell. Calls are made on the loop thread.
class WebviewOwner {
 public:
  virtual ~WebviewOwner() = default;
  // The window keeps its configured title whatever the page calls itself, so a
  // backend does not listen for the document's title at all.
  virtual void window_event(const std::string& window_label, WindowEventKind kind) = 0;
  // The backend's own child windows now exist inside the container: the shell puts
  // its drop target on them in place of the engine's.
  virtual void children_created(const std::string& window_label) = 0;
  // The engine cannot go on (its process keeps ending): the program ends.
  virtual void engine_failed(const std::string& reason) = 0;
};

class WebviewBackend {
 public:
  virtual ~WebviewBackend() = default;

  [[nodiscard]] virtual bool available() const = 0;
  // A window has just been shown: work that would have held it back may start.
  virtual void window_shown() {}
  [[nodiscard]] virtual std::expected<std::shared_ptr<EngineEnvironment>, std::string>
  create_environment(const EnvironmentOptions& options) = 0;
  // Creates the webview inside `container` (already sized to the client area) and
  // starts loading desc.webview.url.
  [[nodiscard]] virtual std::expected<void, std::string> create_webview(
      EngineEnvironment& environment, HWND container, ViewDesc desc, WebviewOwner& host) = 0;
  // The container has a new size (physical pixels).
  virtual void resize(const std::string& webview_label, int width, int height) = 0;
  // Keyboard focus goes into the page, where it was last: the window has no other
  // control, so focus left on the frame would take no key at all.
  virtual void focus(const std::string& webview_label) = 0;
  // The window was minimised (false) or shown again (true): a page the user cannot
  // see is told so, and the engine throttles it, without a change of size.
  virtual void set_visible(const std::string& /*webview_label*/, bool /*visible*/) {}
  // The top-level window moved: the engine's own pop-ups (select lists, autofill,
  // tooltips) and its accessibility tree follow it only when told.
  virtual void parent_moved(const std::string& webview_label) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> navigate(const std::string& webview_label,
                                                                  const std::string& url) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> evaluate_script(
      const std::string& webview_label, const FrameToken& frame, const std::string& script) = 0;
  // The window is about to go: release the webview.
  virtual void close_webview(const std::string& webview_label) = 0;
  virtual void shutdown() = 0;
};

}  // namespace qb::shell::win32
