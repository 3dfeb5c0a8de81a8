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

struct PortMessage {
  enum class Kind { WebMessage, Closed, Focused, Blurred, Resized, FullscreenEntered, FullscreenLeft, Dropped };
  Kind kind;
  std::string_view text;  // the web message, or what was dropped
};
// One binding payload: its first character says what it is. Nothing for an unknown
// or empty one.
std::optional<PortMessage> parse_port_message(std::string_view payload);

}  // namespace qb::shell::chromium
