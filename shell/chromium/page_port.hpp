#pragma once
// The page's end of the engine: a DevTools binding that one init script takes off
// the global object (js/engine_port.js) and turns into the `ipc` message port and
// the window notifications the browser does not report by itself.
#include <optional>
#include <string>
#include <string_view>

#include "shell/window_desc.hpp"

namespace qb::shell::chromium {

// Must match the name that engine_port.js takes off the global object.
inline constexpr std::string_view kPortBinding = "__kavriEnginePort";

// The port script filled in for one webview.
std::string port_script(const WebviewDesc& webview);

// The isolated world where the shell takes drags (js/drop_guard.js), its binding,
// and the variable that holds the files of the last drop there.
inline constexpr std::string_view kShellWorld = "quillbrook-shell";
inline constexpr std::string_view kDropBinding = "__qbShellDrop";
inline constexpr std::string_view kDroppedFiles = "__qbDropped";
std::string drop_guard_script();

// Where a drop of files landed, from the drop binding's payload.
struct DropPoint {
  double x = 0;
  double y = 0;
};
std::optional<DropPoint> parse_drop_point(std::string_view payload);

struct PortMessage {
  enum class Kind {
    WebMessage,
    Closed,
    Focused,
    Blurred,
    Resized,
    FullscreenEntered,
    FullscreenLeft
  };
  Kind kind;
  std::string_view text;  // the web message
};
// One binding payload: its first character says what it is. Nothing for an unknown
// or empty one.
std::optional<PortMessage> parse_port_message(std::string_view payload);

}  // namespace qb::shell::chromium
