/*
 * Builds the scripts the page side runs, from JavaScript embedded at build time, and decodes what
 * the page sends back through its bindings. port_script copies the port script and fills each
 * placeholder with true or false from the webview's engine settings, while drop_guard_script
 * returns its script unchanged. parse_drop_point and parse_port_message turn binding payloads into
 * typed values, and return nothing for anything malformed or unknown.
 */
#include "shell/chromium/page_port.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>

#include "base/bytes.hpp"
#include "shell/engine_settings.hpp"

namespace qb::shell::chromium {

// Embedded at build time.
extern const std::span<const std::uint8_t> engine_port_js;
extern const std::span<const std::uint8_t> drop_guard_js;

std::string port_script(const WebviewDesc& webview) {
  std::string text(as_text(engine_port_js));
  // Replaces every occurrence of the slot. The next search starts just past the inserted value, so
  // a value that itself contained the slot would not be scanned again.
  auto fill = [&text](std::string_view slot, std::string_view value) {
    for (auto at = text.find(slot); at != std::string::npos;
         at = text.find(slot, at + value.size()))
      text.replace(at, slot.size(), value);
  };
  // These three rows must hold a bool for this webview, or std::get throws
  // std::bad_variant_access.
  auto flag = [&webview](EngineSettingId id) {
    return std::get<bool>(engine_setting(id).value(webview)) ? "true" : "false";
  };
  fill("__QB_ZOOM_HOTKEYS__", flag(EngineSettingId::IsZoomControlEnabled));
  fill("__QB_PINCH_ZOOM__", flag(EngineSettingId::IsPinchZoomEnabled));
  fill("__QB_DEVTOOLS__", flag(EngineSettingId::AreDevToolsEnabled));
  return text;
}

std::string drop_guard_script() {
  return std::string(as_text(drop_guard_js));
}

std::optional<DropPoint> parse_drop_point(std::string_view payload) {
  // Parsing without exceptions gives a discarded value on bad JSON, which is not an object, so bad
  // input ends here as nothing.
  auto j = nlohmann::json::parse(payload, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto x = j.find("x");
  auto y = j.find("y");
  if (x == j.end() || y == j.end() || !x->is_number() || !y->is_number()) return std::nullopt;
  return DropPoint{x->get<double>(), y->get<double>()};
}

std::optional<PortMessage> parse_port_message(std::string_view payload) {
  if (payload.empty()) return std::nullopt;
  using K = PortMessage::Kind;
  // Only the 'm' kind keeps the rest. Its text views the caller's payload and lives no longer than
  // that buffer.
  const std::string_view rest = payload.substr(1);
  switch (payload.front()) {
    case 'm':
      return PortMessage{K::WebMessage, rest};
    case 'c':
      return PortMessage{K::Closed, {}};
    case 'f':
      return PortMessage{K::Focused, {}};
    case 'b':
      return PortMessage{K::Blurred, {}};
    case 'r':
      return PortMessage{K::Resized, {}};
    case 'F':
      return PortMessage{K::FullscreenEntered, {}};
    case 'L':
      return PortMessage{K::FullscreenLeft, {}};
    default:
      return std::nullopt;
  }
}

}  // namespace qb::shell::chromium
