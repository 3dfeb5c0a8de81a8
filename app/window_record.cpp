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
    case 6:
      return Color{pair(0), pair(2), pair(4), 255};
    case 8:
      return Color{pair(0), pair(2), pair(4), pair(6)};
    default:
      return std::nullopt;
  }
}

Theme parse_theme(std::string_view text) {
  return lowered(text) == "dark" ? Theme::Dark : Theme::Light;
}

TitleBarStyle parse_title_bar_style(std::string_view text) {
  auto t = lowered(text);
  if (t == "transparent") return TitleBarStyle::Transparent;
  if (t == "overlay") return TitleBarStyle::Overlay;
  return TitleBarStyle::Visible;
}

namespace {

using Result = std::expected<void, std::string>;

std::unexpected<std::string> wrong(std::string_view key, std::string_view expected) {
  return std::unexpected("invalid value for `" + std::string(key) + "`: expected " +
                         std::string(expected));
}

// One reader per kind of value: checks the JSON type and stores the value.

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

Result read_url(const json& v, std::string_view key, WindowUrl& out) {
  if (!v.is_string()) return wrong(key, "a string");
  out = classify_window_url(v.get<std::string>());
  return {};
}

Result read_absolute_url(const json& v, std::string_view key, url::Url& out) {
  if (!v.is_string()) return wrong(key, "a string holding an absolute URL");
  auto parsed = url::parse(v.get<std::string>());
  if (!parsed) return wrong(key, "an absolute URL");
  out = std::move(*parsed);
  return {};
}

Result read_color(const json& v, std::string_view key, Color& out) {
  if (v.is_string()) {
    auto c = parse_hex_color(v.get<std::string>());
    if (!c) return wrong(key, "a colour \"#rgb\", \"#rrggbb\" or \"#rrggbbaa\"");
    out = *c;
    return {};
  }
  if (!v.is_object() || v.size() != 4)
    return wrong(key, "a colour object with red, green, blue and alpha");
  for (auto [name, field] : {std::pair{"red", &out.red},
                             {"green", &out.green},
                             {"blue", &out.blue},
                             {"alpha", &out.alpha}}) {
    auto it = v.find(name);
    if (it == v.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > 255) {
      return wrong(key, "a colour object with red, green, blue and alpha 0-255");
    }
    *field = static_cast<std::uint8_t>(it->get<std::uint64_t>());
  }
  return {};
}

Result read_theme(const json& v, std::string_view key, Theme& out) {
  if (!v.is_string()) return wrong(key, "a string or null");
  out = parse_theme(v.get<std::string>());
  return {};
}

Result read_title_bar_style(const json& v, std::string_view key, TitleBarStyle& out) {
  if (!v.is_string()) return wrong(key, "a string");
  out = parse_title_bar_style(v.get<std::string>());
  return {};
}

Result read_scroll_bar_style(const json& v, std::string_view key, ScrollBarStyle& out) {
  if (v == "default") {
    out = ScrollBarStyle::Default;
  } else if (v == "fluentOverlay") {
    out = ScrollBarStyle::FluentOverlay;
  } else {
    return wrong(key, "\"default\" or \"fluentOverlay\"");
  }
  return {};
}

Result read_throttling(const json& v, std::string_view key, BackgroundThrottling& out) {
  if (v == "disabled") {
    out = BackgroundThrottling::Disabled;
  } else if (v == "suspend") {
    out = BackgroundThrottling::Suspend;
  } else if (v == "throttle") {
    out = BackgroundThrottling::Throttle;
  } else {
    return wrong(key, "\"disabled\", \"suspend\", \"throttle\" or null");
  }
  return {};
}

// An object holding exactly two numbers under the given names.
std::optional<std::pair<double, double>> number_pair(const json& v, const char* a, const char* b) {
  if (!v.is_object() || v.size() != 2 || !v.contains(a) || !v.contains(b) || !v[a].is_number() ||
      !v[b].is_number()) {
    return std::nullopt;
  }
  return std::pair{v[a].get<double>(), v[b].get<double>()};
}

Result read_position(const json& v, std::string_view key, LogicalPosition& out) {
  auto xy = number_pair(v, "x", "y");
  if (!xy) return wrong(key, "an object with x and y, or null");
  out = {xy->first, xy->second};
  return {};
}

Result read_prevent_overflow(const json& v, std::string_view key, PreventOverflow& out) {
  if (v.is_boolean()) {
    out = v.get<bool>();
    return {};
  }
  auto margin = number_pair(v, "width", "height");
  if (!margin) return wrong(key, "a boolean or an object with width and height");
  out = Margin{margin->first, margin->second};
  return {};
}

Result read_store_id(const json& v, std::string_view key, std::array<std::uint8_t, 16>& out) {
  if (!v.is_array() || v.size() != 16) return wrong(key, "an array of 16 bytes");
  for (std::size_t i = 0; i < 16; ++i) {
    if (!v[i].is_number_unsigned() || v[i].get<std::uint64_t>() > 255) {
      return wrong(key, "an array of 16 bytes");
    }
    out[i] = static_cast<std::uint8_t>(v[i].get<std::uint64_t>());
  }
  return {};
}

// Null leaves a nullable setting absent.
template <typename T, typename Reader>
Result read_nullable(const json& v, std::string_view key, std::optional<T>& out, Reader reader) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (auto r = reader(v, key, value); !r) return r;
  out = std::move(value);
  return {};
}

Result read_effects(const json& v, std::string_view key, WindowEffects& out) {
  if (!v.is_object()) return wrong(key, "an object or null");
  for (const auto& [name, member] : v.items()) {
    Result r;
    if (name == "effects") {
      if (!member.is_array()) return wrong(key, "effects as an array of strings");
      for (const auto& e : member) {
        if (!e.is_string()) return wrong(key, "effects as an array of strings");
        out.effects.push_back(e.get<std::string>());
      }
    } else if (name == "state") {
      r = read_nullable(member, key, out.state, read_string);
    } else if (name == "radius") {
      r = read_nullable(member, key, out.radius, read_number);
    } else if (name == "color") {
      r = read_nullable(member, key, out.color, read_color);
    } else {
      return std::unexpected("unknown key `" + std::string(key) + "." + name + "`");
    }
    if (!r) return r;
  }
  return {};
}

using Setter = std::function<Result(const json&, WindowRecord&)>;

// A setting that must hold a value of its kind (absent keys keep the default).
template <auto Member, auto Reader>
Setter required(std::string_view key) {
  return [key](const json& v, WindowRecord& r) -> Result {
    auto& field = r.*Member;
    if constexpr (requires { field.reset(); }) {  // may be absent, but not null
      typename std::remove_reference_t<decltype(field)>::value_type value{};
      if (auto res = Reader(v, key, value); !res) return res;
      field = std::move(value);
      return {};
    } else {
      return Reader(v, key, field);
    }
  };
}

// A setting whose value may also be null.
template <auto Member, auto Reader>
Setter nullable(std::string_view key) {
  return [key](const json& v, WindowRecord& r) { return read_nullable(v, key, r.*Member, Reader); };
}

const std::map<std::string, Setter, std::less<>>& setters() {
  using R = WindowRecord;
  static const std::map<std::string, Setter, std::less<>> table{
      {"label", required<&R::label, read_string>("label")},
      {"create", required<&R::create, read_bool>("create")},
      {"url", required<&R::url, read_url>("url")},
      {"userAgent", nullable<&R::userAgent, read_string>("userAgent")},
      {"dragDropEnabled", required<&R::dragDropEnabled, read_bool>("dragDropEnabled")},
      {"center", required<&R::center, read_bool>("center")},
      {"x", required<&R::x, read_number>("x")},
      {"y", required<&R::y, read_number>("y")},
      {"width", required<&R::width, read_number>("width")},
      {"height", required<&R::height, read_number>("height")},
      {"minWidth", nullable<&R::minWidth, read_number>("minWidth")},
      {"minHeight", nullable<&R::minHeight, read_number>("minHeight")},
      {"maxWidth", nullable<&R::maxWidth, read_number>("maxWidth")},
      {"maxHeight", nullable<&R::maxHeight, read_number>("maxHeight")},
      {"preventOverflow", required<&R::preventOverflow, read_prevent_overflow>("preventOverflow")},
      {"resizable", required<&R::resizable, read_bool>("resizable")},
      {"maximizable", required<&R::maximizable, read_bool>("maximizable")},
      {"minimizable", required<&R::minimizable, read_bool>("minimizable")},
      {"closable", required<&R::closable, read_bool>("closable")},
      {"title", required<&R::title, read_string>("title")},
      {"fullscreen", required<&R::fullscreen, read_bool>("fullscreen")},
      {"focus", required<&R::focus, read_bool>("focus")},
      {"focusable", required<&R::focusable, read_bool>("focusable")},
      {"transparent", required<&R::transparent, read_bool>("transparent")},
      {"maximized", required<&R::maximized, read_bool>("maximized")},
      {"visible", required<&R::visible, read_bool>("visible")},
      {"decorations", required<&R::decorations, read_bool>("decorations")},
      {"alwaysOnBottom", required<&R::alwaysOnBottom, read_bool>("alwaysOnBottom")},
      {"alwaysOnTop", required<&R::alwaysOnTop, read_bool>("alwaysOnTop")},
      {"visibleOnAllWorkspaces",
       required<&R::visibleOnAllWorkspaces, read_bool>("visibleOnAllWorkspaces")},
      {"contentProtected", required<&R::contentProtected, read_bool>("contentProtected")},
      {"skipTaskbar", required<&R::skipTaskbar, read_bool>("skipTaskbar")},
      {"windowClassname", nullable<&R::windowClassname, read_string>("windowClassname")},
      {"theme", nullable<&R::theme, read_theme>("theme")},
      {"titleBarStyle", required<&R::titleBarStyle, read_title_bar_style>("titleBarStyle")},
      {"trafficLightPosition",
       nullable<&R::trafficLightPosition, read_position>("trafficLightPosition")},
      {"hiddenTitle", required<&R::hiddenTitle, read_bool>("hiddenTitle")},
      {"acceptFirstMouse", required<&R::acceptFirstMouse, read_bool>("acceptFirstMouse")},
      {"tabbingIdentifier", nullable<&R::tabbingIdentifier, read_string>("tabbingIdentifier")},
      {"additionalBrowserArgs",
       nullable<&R::additionalBrowserArgs, read_string>("additionalBrowserArgs")},
      {"shadow", required<&R::shadow, read_bool>("shadow")},
      {"windowEffects", nullable<&R::windowEffects, read_effects>("windowEffects")},
      {"incognito", required<&R::incognito, read_bool>("incognito")},
      {"parent", nullable<&R::parent, read_string>("parent")},
      {"proxyUrl", nullable<&R::proxyUrl, read_absolute_url>("proxyUrl")},
      {"zoomHotkeysEnabled", required<&R::zoomHotkeysEnabled, read_bool>("zoomHotkeysEnabled")},
      {"browserExtensionsEnabled",
       required<&R::browserExtensionsEnabled, read_bool>("browserExtensionsEnabled")},
      {"useHttpsScheme", required<&R::useHttpsScheme, read_bool>("useHttpsScheme")},
      {"devtools", nullable<&R::devtools, read_bool>("devtools")},
      {"backgroundColor", nullable<&R::backgroundColor, read_color>("backgroundColor")},
      {"backgroundThrottling",
       nullable<&R::backgroundThrottling, read_throttling>("backgroundThrottling")},
      {"javascriptDisabled", required<&R::javascriptDisabled, read_bool>("javascriptDisabled")},
      {"allowLinkPreview", required<&R::allowLinkPreview, read_bool>("allowLinkPreview")},
      {"disableInputAccessoryView",
       required<&R::disableInputAccessoryView, read_bool>("disableInputAccessoryView")},
      {"dataDirectory", nullable<&R::dataDirectory, read_string>("dataDirectory")},
      {"dataStoreIdentifier",
       nullable<&R::dataStoreIdentifier, read_store_id>("dataStoreIdentifier")},
      {"scrollBarStyle", required<&R::scrollBarStyle, read_scroll_bar_style>("scrollBarStyle")},
      {"activityName", nullable<&R::activityName, read_string>("activityName")},
      {"createdByActivityName",
       nullable<&R::createdByActivityName, read_string>("createdByActivityName")},
      {"requestedBySceneIdentifier",
       nullable<&R::requestedBySceneIdentifier, read_string>("requestedBySceneIdentifier")},
      {"generalAutofillEnabled",
       required<&R::generalAutofillEnabled, read_bool>("generalAutofillEnabled")},
  };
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
