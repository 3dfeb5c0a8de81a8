#pragma once
// The settings every webview gets (engine_settings.def), as a table the engines'
// appliers read: each row's value for a given webview, and whether an engine applies
// it or only carries it.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/window_desc.hpp"

namespace qb::shell {

enum class EngineSettingId {
#define QB_ENGINE_SETTING(name, value, main, webview2, chromium) name,
#include "shell/engine_settings.def"
#undef QB_ENGINE_SETTING
};

// Not set (the engine keeps its own), on/off, a text, a colour scheme.
using SettingValue = std::variant<std::monostate, bool, std::string, Theme>;

enum class SettingUse { Applied, Carried };

struct EngineSetting {
  EngineSettingId id;
  std::string_view name;
  SettingValue (*value)(const WebviewDesc& d);
  std::string_view main;  // "0", "1" or "none"
  SettingUse webview2;
  SettingUse chromium;
};

namespace setting_values {
inline SettingValue flag(bool on) {
  return on;
}
inline SettingValue text(const std::optional<std::string>& t) {
  return t ? SettingValue{*t} : SettingValue{};
}
inline SettingValue scheme(const std::optional<Theme>& theme) {
  return theme ? SettingValue{*theme} : SettingValue{};
}
inline SettingValue unchanged() {
  return {};
}
}  // namespace setting_values

inline constexpr std::array kEngineSettings = {
#define QB_ENGINE_SETTING(name_, value_, main_, webview2_, chromium_)                        \
  EngineSetting{.id = EngineSettingId::name_,                                                \
                .name = #name_,                                                              \
                .value = [](const WebviewDesc& d) -> SettingValue {                          \
                  using namespace setting_values;                                            \
                  (void)d;                                                                   \
                  return value_;                                                             \
                },                                                                           \
                .main = #main_,                                                              \
                .webview2 = std::string_view(#webview2_) == "Carried" ? SettingUse::Carried  \
                                                                      : SettingUse::Applied, \
                .chromium = SettingUse::chromium_},
#include "shell/engine_settings.def"
#undef QB_ENGINE_SETTING
};

// The row of one setting.
constexpr const EngineSetting& engine_setting(EngineSettingId id) {
  return kEngineSettings[static_cast<std::size_t>(id)];
}

}  // namespace qb::shell
