#pragma once
// What the shell asks of a browser engine. One implementation per platform
// (Chromium over its DevTools pipe on Linux, WebView2 on Windows). Every call is
// made on the event-loop thread; engine notifications arrive on that thread too.
// Errors are values: the text is the engine's own.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/http.hpp"
#include "shell/frame_token.hpp"
#include "shell/window_desc.hpp"

namespace qb::shell {

// An intercepted request is answered through an http::Responder, from any thread;
// only the first answer counts (make_responder, shell/custom_protocols). A request
// that never gets one (the IPC transport sends nothing back for a wrong invoke key)
// stays open in the engine until its page goes away; the engine does not end it by
// itself.
using http::Responder;
// Handles a request of a custom protocol for the webview with that label. The request
// URI is in its canonical form ("kavri://localhost/sw.js").
using ProtocolHandler =
    std::function<void(const std::string& webview_label, http::Request request, Responder respond)>;
// A web message, the address of the page that posted it and the frame it came from
// (an engine's token for it; evaluate_script takes it back to reach that frame).
using MessageHandler = std::function<void(const std::string& webview_label, std::string message,
                                          std::string page_url, FrameToken frame)>;

struct EnvironmentOptions {
  std::string data_folder;        // UTF-8, the system's spelling
  std::string browser_arguments;  // one text, arguments separated by spaces
  std::string language;           // locale name such as "en-US"; empty: the engine's own
  bool browser_extensions = false;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
};

// One engine environment: a browser profile with its options. Opaque to the shell.
class EngineEnvironment {
 public:
  virtual ~EngineEnvironment() = default;
};

struct CustomProtocol {
  std::string name;  // "kavri", "ipc": reached at <http|https>://<name>.*
  ProtocolHandler handler;
};

// What a webview's pages get from the rest of the program: the scripts for every
// document, the custom protocols with their handlers, and the web-message handler.
struct PageSide {
  std::vector<std::string> init_scripts;  // after the engine's own message-port script
  std::vector<CustomProtocol> protocols;
  MessageHandler on_message;
};

// Everything a window and its webview need at creation: their attributes and their
// pages' side (the custom protocols the webview hands to the shell are described in
// shell/custom_protocols.hpp). The webview loads webview.url once everything else
// is in place.
struct ViewDesc {
  WindowDesc window;
  WebviewDesc webview;
  PageSide page;
};

// Which half of a creation failed, with the system's or the engine's reason.
struct CreateError {
  enum class Stage { Window, Webview };
  Stage stage = Stage::Webview;
  std::string reason;
};

enum class WindowEventKind {
  CloseRequested,  // the user or the system asks the window to close
  Destroyed,       // the window is gone (closed by the engine or the user)
  Focused,
  Blurred,
  FullscreenEntered,
  FullscreenLeft,
  WebviewClosedByPage,  // the page ran window.close(): the view is gone, the window stays
  DownloadStarted,
  FilesDropped,  // the shell's drop target took files; the page never sees them
};

// Files dropped on a webview, read by the shell's own drop target.
struct FileDrop {
  std::vector<std::string> paths;  // full paths
  double x = 0, y = 0;             // where, in client coordinates (logical pixels)
};

struct EngineCallbacks {
  std::function<void(const std::string& window_label, WindowEventKind kind)> on_window_event;
  std::function<void(const std::string& window_label, FileDrop drop)> on_file_drop;
  // The engine process is gone and cannot come back. The text says why.
  std::function<void(const std::string& reason)> on_engine_failed;
  // Another start of the program reached this one's engine (a browser profile can
  // serve one browser process only): it asks for one more set of windows.
  std::function<void()> on_another_start;
  // This start was handed over to a program already running on the same profile,
  // which opens the window instead; this one has nothing left to do.
  std::function<void()> on_handed_over;
};

class Engine {
 public:
  virtual ~Engine() = default;

  // Whether an installed engine can be found for this user. Asked once, before the
  // first webview; an engine may have started looking earlier and answer then.
  [[nodiscard]] virtual bool available() const = 0;
  // Shows the missing-engine dialog when there is a simple way to; returns when the
  // user has dismissed it (or at once when it cannot be shown).
  virtual void show_missing_engine_dialog() = 0;

  virtual void set_callbacks(EngineCallbacks callbacks) = 0;

  // Makes and shows the native window before anything of the engine exists: a cold
  // engine start takes seconds, and a start that shows nothing meanwhile gets
  // clicked again. create_webview then puts the webview into this window. An
  // engine whose browser makes the window itself has nothing to do here.
  [[nodiscard]] virtual std::expected<void, std::string> open_window(const WindowDesc& window) {
    (void)window;
    return {};
  }
  [[nodiscard]] virtual std::expected<std::shared_ptr<EngineEnvironment>, std::string>
  create_environment(const EnvironmentOptions& options) = 0;
  // Creates the native window (unless open_window made it), then its webview, and
  // starts loading the address.
  [[nodiscard]] virtual std::expected<void, CreateError> create_webview(
      EngineEnvironment& environment, ViewDesc desc) = 0;

  [[nodiscard]] virtual std::expected<void, std::string> navigate(const std::string& webview_label,
                                                                  const std::string& url) = 0;
  // Evaluates script in one frame's document (the frame token of a web message; the
  // shell's own token for the webview's top-level document). The result is not
  // awaited. A token of an earlier engine, or of a frame that has gone or never was,
  // reaches nothing and is an error.
  [[nodiscard]] virtual std::expected<void, std::string> evaluate_script(
      const std::string& webview_label, const FrameToken& frame, const std::string& script) = 0;
  // Closes the native window (and with it its webview).
  virtual void close_window(const std::string& window_label) = 0;
  // Stops every engine process; called once at the end of the loop.
  virtual void shutdown() = 0;
};

}  // namespace qb::shell
