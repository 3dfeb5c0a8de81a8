/*
 * Declares the record of one window and the small value types it holds: start URL kinds, colour,
 * margin, position and effects. A WindowRecord built with nothing set is the defaults written
 * beside its members. The structs default their equality, so whole records compare member by
 * member. The free functions, defined in window_record.cpp, read configuration text into these
 * types.
 */
#pragma once
// The settings of one window, as the configuration lists them, and the rules by
// which their values are read.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/image.hpp"
#include "base/url.hpp"

namespace qb::app {

// Where a webview goes first.
struct ExternalUrl {
  url::Url url;
  friend bool operator==(const ExternalUrl&, const ExternalUrl&) = default;
};
struct CustomProtocolUrl {
  url::Url url;
  friend bool operator==(const CustomProtocolUrl&, const CustomProtocolUrl&) = default;
};
// Kept as unparsed text, not as a URL.
struct LocalPath {
  std::string path;
  friend bool operator==(const LocalPath&, const LocalPath&) = default;
};
using WindowUrl = std::variant<ExternalUrl, LocalPath, CustomProtocolUrl>;

// Absolute http(s) URL: external; other absolute URL: custom protocol; else a local path.
WindowUrl classify_window_url(std::string_view text);
// For the two URL kinds this gives the parsed URL's href(), which need not be the exact text
// classified. For LocalPath it gives the path as stored.
std::string window_url_text(const WindowUrl& u);

using Color = qb::Color;
// "#rgb", "#rrggbb" or "#rrggbbaa".
std::optional<Color> parse_hex_color(std::string_view text);

using qb::ScrollBarStyle;
using qb::Theme;
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };

// Case-insensitive readings of the free-text settings.
Theme parse_theme(std::string_view text);
TitleBarStyle parse_title_bar_style(std::string_view text);

// One of PreventOverflow's two alternatives; the other is a plain bool.
struct Margin {
  double width = 0, height = 0;
  friend bool operator==(const Margin&, const Margin&) = default;
};
using PreventOverflow = std::variant<bool, Margin>;
struct LogicalPosition {
  double x = 0, y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
  friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

// Member names are the record's keys. Sizes and positions are logical pixels.
struct WindowRecord {
  // With no keys set, the record describes a window labelled "main": visible, resizable, 800 by
  // 600, loading the local path "index.html".
  std::string label = "main";
  bool create = true;
  WindowUrl url = LocalPath{"index.html"};
  std::optional<std::string> userAgent;
  bool dragDropEnabled = true;
  bool center = false;
  // Optional, so an unset coordinate stays distinguishable from 0.
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> minWidth;
  std::optional<double> minHeight;
  std::optional<double> maxWidth;
  std::optional<double> maxHeight;
  // Three states: absent, a bool, or a Margin.
  std::optional<PreventOverflow> preventOverflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Kavri App";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnBottom = false;
  bool alwaysOnTop = false;
  bool visibleOnAllWorkspaces = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<std::string> windowClassname;
  std::optional<Theme> theme;
  TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
  std::optional<LogicalPosition> trafficLightPosition;
  bool hiddenTitle = false;
  bool acceptFirstMouse = false;
  std::optional<std::string> tabbingIdentifier;
  std::optional<std::string> additionalBrowserArgs;
  bool shadow = true;
  std::optional<WindowEffects> windowEffects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<url::Url> proxyUrl;
  bool zoomHotkeysEnabled = false;
  bool browserExtensionsEnabled = false;
  bool useHttpsScheme = false;
  // Optional rather than false by default, so "not given" stays distinct from an explicit false.
  std::optional<bool> devtools;
  std::optional<Color> backgroundColor;
  std::optional<BackgroundThrottling> backgroundThrottling;
  bool javascriptDisabled = false;
  bool allowLinkPreview = true;
  bool disableInputAccessoryView = false;
  std::optional<std::string> dataDirectory;
  // Exactly 16 bytes when present; the array type fixes the length.
  std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
  std::optional<std::string> activityName;
  std::optional<std::string> createdByActivityName;
  std::optional<std::string> requestedBySceneIdentifier;
  bool generalAutofillEnabled = true;

  // Compares every member in declaration order, the variants and optionals included. A record
  // equals a default one only when every setting matches its default.
  friend bool operator==(const WindowRecord&, const WindowRecord&) = default;
};

}  // namespace qb::app
