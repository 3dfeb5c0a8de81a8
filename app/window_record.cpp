#include "app/window_record.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

namespace qb::app {

using nlohmann::json;

namespace {

std::string lowered(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

WindowUrl classify_window_url(std::string_view text) {
  if (auto parsed = url::parse(text)) {
    if (parsed->scheme == "http" || parsed->scheme == "https") return ExternalUrl{*parsed};
    return CustomProtocolUrl{*parsed};
  }
  return LocalPath{std::string(text)};
}

std::string window_url_text(const WindowUrl& u) {
  if (const auto* e = std::get_if<ExternalUrl>(&u)) return e->url.href();
  if (const auto* c = std::get_if<CustomProtocolUrl>(&u)) return c->url.href();
  return std::get<LocalPath>(u).path;
}

std::optional<Color> parse_hex_color(std::string_view text) {
  if (text.empty() || text.front() != '#') return std::nullopt;
  text.remove_prefix(1);
  if (!std::ranges::all_of(text, [](char c) { return hex_digit(c) >= 0; })) return std::nullopt;
  auto pair = [&](std::size_t i) {
    return static_cast<std::uint8_t>(hex_digit(text[i]) * 16 + hex_digit(text[i + 1]));
  };
  switch (text.size()) {
    case 3: {
      auto one = [&](std::size_t i) { return static_cast<std::uint8_t>(hex_digit(text[i]) * 17); };
      return Color{one(0), one(1), one(2), 255};
    }
    case 6: return Color{pair(0), pair(2), pair(4), 255};
    case 8: return Color{pair(0), pair(2), pair(4), pair(6)};
    default: return std::nullopt;
  }
}

Theme parse_theme(std::string_view text) { return lowered(text) == "dark" ? Theme::Dark : Theme::Light; }

TitleBarStyle parse_title_bar_style(std::string_view text) {
  auto t = lowered(text);
  if (t == "transparent") return TitleBarStyle::Transparent;
  if (t == "overlay") return TitleBarStyle::Overlay;
  return TitleBarStyle::Visible;
}

namespace {

using Result = std::expected<void, std::string>;

std::unexpected<std::string> wrong(std::string_view key, std::string_view expected) {
  return std::unexpected("invalid value for `" + std::string(key) + "`: expected " + std::string(expected));
}

Result read_string(const json& v, std::string_view key, std::string& out) {
  if (!v.is_string()) return wrong(key, "a string");
  out = v.get<std::string>();
  return {};
}
Result read_bool(const json& v, std::string_view key, bool& out) {
  if (!v.is_boolean()) return wrong(key, "a boolean");
  out = v.get<bool>();
  return {};
}
Result read_number(const json& v, std::string_view key, double& out) {
  if (!v.is_number()) return wrong(key, "a number");
  out = v.get<double>();
  return {};
}
// Nullable values: null leaves the setting absent.
template <typename T, typename Reader>
Result read_optional(const json& v, std::string_view key, std::optional<T>& out, Reader reader) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (auto r = reader(v, key, value); !r) return r;
  out = std::move(value);
  return {};
}

std::expected<Color, std::string> read_color(const json& v, std::string_view key) {
  if (v.is_string()) {
    if (auto c = parse_hex_color(v.get<std::string>())) return *c;
    return std::unexpected(wrong(key, "a colour \"#rgb\", \"#rrggbb\" or \"#rrggbbaa\"").error());
  }
  if (v.is_object()) {
    Color c;
    for (auto [name, field] : {std::pair{"red", &c.red}, {"green", &c.green}, {"blue", &c.blue},
                               {"alpha", &c.alpha}}) {
      auto it = v.find(name);
      if (it == v.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > 255) {
        return std::unexpected(wrong(key, "a colour object with red, green, blue and alpha 0-255").error());
      }
      *field = static_cast<std::uint8_t>(it->get<std::uint64_t>());
    }
    if (v.size() != 4) return std::unexpected(wrong(key, "only red, green, blue and alpha").error());
    return c;
  }
  return std::unexpected(wrong(key, "a colour").error());
}

Result read_color_into(const json& v, std::string_view key, Color& out) {
  auto c = read_color(v, key);
  if (!c) return std::unexpected(c.error());
  out = *c;
  return {};
}

using Setter = std::function<Result(const json&, WindowRecord&)>;

template <auto Member>
Setter boolean(std::string_view key) {
  return [key](const json& v, WindowRecord& r) { return read_bool(v, key, r.*Member); };
}
template <auto Member>
Setter text(std::string_view key) {
  return [key](const json& v, WindowRecord& r) { return read_string(v, key, r.*Member); };
}
template <auto Member>
Setter number(std::string_view key) {
  return [key](const json& v, WindowRecord& r) { return read_number(v, key, r.*Member); };
}
template <auto Member>
Setter optional_text(std::string_view key) {
  return [key](const json& v, WindowRecord& r) { return read_optional(v, key, r.*Member, read_string); };
}
template <auto Member>
Setter optional_number(std::string_view key) {
  return [key](const json& v, WindowRecord& r) { return read_optional(v, key, r.*Member, read_number); };
}
// Keys that may be absent but not null.
template <auto Member>
Setter present_number(std::string_view key) {
  return [key](const json& v, WindowRecord& r) {
    double d = 0;
    if (auto res = read_number(v, key, d); !res) return res;
    r.*Member = d;
    return Result{};
  };
}

const std::map<std::string, Setter, std::less<>>& setters() {
  static const std::map<std::string, Setter, std::less<>> table = [] {
    std::map<std::string, Setter, std::less<>> t;
    t["label"] = text<&WindowRecord::label>("label");
    t["create"] = boolean<&WindowRecord::create>("create");
    t["url"] = [](const json& v, WindowRecord& r) -> Result {
      if (!v.is_string()) return wrong("url", "a string");
      r.url = classify_window_url(v.get<std::string>());
      return {};
    };
    t["userAgent"] = optional_text<&WindowRecord::userAgent>("userAgent");
    t["dragDropEnabled"] = boolean<&WindowRecord::dragDropEnabled>("dragDropEnabled");
    t["center"] = boolean<&WindowRecord::center>("center");
    t["x"] = present_number<&WindowRecord::x>("x");
    t["y"] = present_number<&WindowRecord::y>("y");
    t["width"] = number<&WindowRecord::width>("width");
    t["height"] = number<&WindowRecord::height>("height");
    t["minWidth"] = optional_number<&WindowRecord::minWidth>("minWidth");
    t["minHeight"] = optional_number<&WindowRecord::minHeight>("minHeight");
    t["maxWidth"] = optional_number<&WindowRecord::maxWidth>("maxWidth");
    t["maxHeight"] = optional_number<&WindowRecord::maxHeight>("maxHeight");
    t["preventOverflow"] = [](const json& v, WindowRecord& r) -> Result {
      if (v.is_boolean()) {
        r.preventOverflow = v.get<bool>();
        return {};
      }
      if (v.is_object() && v.size() == 2 && v.contains("width") && v.contains("height") &&
          v["width"].is_number() && v["height"].is_number()) {
        r.preventOverflow = Margin{v["width"].get<double>(), v["height"].get<double>()};
        return {};
      }
      return wrong("preventOverflow", "a boolean or an object with width and height");
    };
    t["resizable"] = boolean<&WindowRecord::resizable>("resizable");
    t["maximizable"] = boolean<&WindowRecord::maximizable>("maximizable");
    t["minimizable"] = boolean<&WindowRecord::minimizable>("minimizable");
    t["closable"] = boolean<&WindowRecord::closable>("closable");
    t["title"] = text<&WindowRecord::title>("title");
    t["fullscreen"] = boolean<&WindowRecord::fullscreen>("fullscreen");
    t["focus"] = boolean<&WindowRecord::focus>("focus");
    t["focusable"] = boolean<&WindowRecord::focusable>("focusable");
    t["transparent"] = boolean<&WindowRecord::transparent>("transparent");
    t["maximized"] = boolean<&WindowRecord::maximized>("maximized");
    t["visible"] = boolean<&WindowRecord::visible>("visible");
    t["decorations"] = boolean<&WindowRecord::decorations>("decorations");
    t["alwaysOnBottom"] = boolean<&WindowRecord::alwaysOnBottom>("alwaysOnBottom");
    t["alwaysOnTop"] = boolean<&WindowRecord::alwaysOnTop>("alwaysOnTop");
    t["visibleOnAllWorkspaces"] = boolean<&WindowRecord::visibleOnAllWorkspaces>("visibleOnAllWorkspaces");
    t["contentProtected"] = boolean<&WindowRecord::contentProtected>("contentProtected");
    t["skipTaskbar"] = boolean<&WindowRecord::skipTaskbar>("skipTaskbar");
    t["windowClassname"] = optional_text<&WindowRecord::windowClassname>("windowClassname");
    t["theme"] = [](const json& v, WindowRecord& r) -> Result {
      if (v.is_null()) {
        r.theme.reset();
        return {};
      }
      if (!v.is_string()) return wrong("theme", "a string or null");
      r.theme = parse_theme(v.get<std::string>());
      return {};
    };
    t["titleBarStyle"] = [](const json& v, WindowRecord& r) -> Result {
      if (!v.is_string()) return wrong("titleBarStyle", "a string");
      r.titleBarStyle = parse_title_bar_style(v.get<std::string>());
      return {};
    };
    t["trafficLightPosition"] = [](const json& v, WindowRecord& r) -> Result {
      if (v.is_null()) {
        r.trafficLightPosition.reset();
        return {};
      }
      if (v.is_object() && v.size() == 2 && v.contains("x") && v.contains("y") && v["x"].is_number() &&
          v["y"].is_number()) {
        r.trafficLightPosition = LogicalPosition{v["x"].get<double>(), v["y"].get<double>()};
        return {};
      }
      return wrong("trafficLightPosition", "an object with x and y, or null");
    };
    t["hiddenTitle"] = boolean<&WindowRecord::hiddenTitle>("hiddenTitle");
    t["acceptFirstMouse"] = boolean<&WindowRecord::acceptFirstMouse>("acceptFirstMouse");
    t["tabbingIdentifier"] = optional_text<&WindowRecord::tabbingIdentifier>("tabbingIdentifier");
    t["additionalBrowserArgs"] = optional_text<&WindowRecord::additionalBrowserArgs>("additionalBrowserArgs");
    t["shadow"] = boolean<&WindowRecord::shadow>("shadow");
    t["windowEffects"] = [](const json& v, WindowRecord& r) -> Result {
      if (v.is_null()) {
        r.windowEffects.reset();
        return {};
      }
      if (!v.is_object()) return wrong("windowEffects", "an object or null");
      WindowEffects fx;
      for (const auto& [name, member] : v.items()) {
        if (name == "effects") {
          if (!member.is_array()) return wrong("windowEffects", "effects as an array of strings");
          for (const auto& e : member) {
            if (!e.is_string()) return wrong("windowEffects", "effects as an array of strings");
            fx.effects.push_back(e.get<std::string>());
          }
        } else if (name == "state") {
          if (auto res = read_optional(member, "windowEffects", fx.state, read_string); !res) return res;
        } else if (name == "radius") {
          if (auto res = read_optional(member, "windowEffects", fx.radius, read_number); !res) return res;
        } else if (name == "color") {
          if (auto res = read_optional(member, "windowEffects", fx.color, read_color_into); !res) return res;
        } else {
          return std::unexpected("unknown key `windowEffects." + name + "`");
        }
      }
      r.windowEffects = std::move(fx);
      return {};
    };
    t["incognito"] = boolean<&WindowRecord::incognito>("incognito");
    t["parent"] = optional_text<&WindowRecord::parent>("parent");
    t["proxyUrl"] = [](const json& v, WindowRecord& r) -> Result {
      if (v.is_null()) {
        r.proxyUrl.reset();
        return {};
      }
      if (!v.is_string()) return wrong("proxyUrl", "a string or null");
      auto parsed = url::parse(v.get<std::string>());
      if (!parsed) return wrong("proxyUrl", "an absolute URL");
      r.proxyUrl = *parsed;
      return {};
    };
    t["zoomHotkeysEnabled"] = boolean<&WindowRecord::zoomHotkeysEnabled>("zoomHotkeysEnabled");
    t["browserExtensionsEnabled"] =
        boolean<&WindowRecord::browserExtensionsEnabled>("browserExtensionsEnabled");
    t["useHttpsScheme"] = boolean<&WindowRecord::useHttpsScheme>("useHttpsScheme");
    t["devtools"] = [](const json& v, WindowRecord& r) {
      return read_optional(v, "devtools", r.devtools, read_bool);
    };
    t["backgroundColor"] = [](const json& v, WindowRecord& r) {
      return read_optional(v, "backgroundColor", r.backgroundColor, read_color_into);
    };
    t["backgroundThrottling"] = [](const json& v, WindowRecord& r) -> Result {
      if (v.is_null()) {
        r.backgroundThrottling.reset();
        return {};
      }
      static const std::map<std::string, BackgroundThrottling, std::less<>> names{
          {"disabled", BackgroundThrottling::Disabled},
          {"suspend", BackgroundThrottling::Suspend},
          {"throttle", BackgroundThrottling::Throttle}};
      if (v.is_string()) {
        if (auto it = names.find(v.get<std::string>()); it != names.end()) {
          r.backgroundThrottling = it->second;
          return {};
        }
      }
      return wrong("backgroundThrottling", "\"disabled\", \"suspend\", \"throttle\" or null");
    };
    t["javascriptDisabled"] = boolean<&WindowRecord::javascriptDisabled>("javascriptDisabled");
    t["allowLinkPreview"] = boolean<&WindowRecord::allowLinkPreview>("allowLinkPreview");
    t["disableInputAccessoryView"] =
        boolean<&WindowRecord::disableInputAccessoryView>("disableInputAccessoryView");
    t["dataDirectory"] = optional_text<&WindowRecord::dataDirectory>("dataDirectory");
    t["dataStoreIdentifier"] = [](const json& v, WindowRecord& r) -> Result {
      if (v.is_null()) {
        r.dataStoreIdentifier.reset();
        return {};
      }
      if (!v.is_array() || v.size() != 16) return wrong("dataStoreIdentifier", "an array of 16 bytes");
      std::array<std::uint8_t, 16> id{};
      for (std::size_t i = 0; i < 16; ++i) {
        if (!v[i].is_number_unsigned() || v[i].get<std::uint64_t>() > 255) {
          return wrong("dataStoreIdentifier", "an array of 16 bytes");
        }
        id[i] = static_cast<std::uint8_t>(v[i].get<std::uint64_t>());
      }
      r.dataStoreIdentifier = id;
      return {};
    };
    t["scrollBarStyle"] = [](const json& v, WindowRecord& r) -> Result {
      if (v == "default") {
        r.scrollBarStyle = ScrollBarStyle::Default;
      } else if (v == "fluentOverlay") {
        r.scrollBarStyle = ScrollBarStyle::FluentOverlay;
      } else {
        return wrong("scrollBarStyle", "\"default\" or \"fluentOverlay\"");
      }
      return {};
    };
    t["activityName"] = optional_text<&WindowRecord::activityName>("activityName");
    t["createdByActivityName"] = optional_text<&WindowRecord::createdByActivityName>("createdByActivityName");
    t["requestedBySceneIdentifier"] =
        optional_text<&WindowRecord::requestedBySceneIdentifier>("requestedBySceneIdentifier");
    t["generalAutofillEnabled"] = boolean<&WindowRecord::generalAutofillEnabled>("generalAutofillEnabled");
    return t;
  }();
  return table;
}

}  // namespace

std::expected<WindowRecord, std::string> window_record_from_json(std::string_view text) {
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::unexpected("window record is not valid JSON");
  if (!doc.is_object()) return std::unexpected("window record must be a JSON object");
  WindowRecord record;
  for (const auto& [key, value] : doc.items()) {
    auto it = setters().find(key);
    if (it == setters().end()) return std::unexpected("unknown key `" + key + "`");
    if (auto r = it->second(value, record); !r) return std::unexpected(r.error());
  }
  return record;
}

}  // namespace qb::app
