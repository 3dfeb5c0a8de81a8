#pragma once
// What the shell needs to know to make one window and its webview, in the shell's
// own terms. The application fills these from its configuration; engines read
// them and nothing else.
#include <optional>
#include <string>

#include "base/image.hpp"
#include "base/url.hpp"

namespace qb::shell {

using qb::ScrollBarStyle;
using qb::Theme;

// Sizes and positions are logical pixels.
struct WindowDesc {
  std::string label;
  std::string title;
  double width = 800;  // client area
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;  // client area
  std::optional<double> x, y;  // used only when both are given
  bool center = false;
  // Keep the window inside the monitor's work area, less this margin.
  std::optional<double> overflow_margin_width, overflow_margin_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focus = true;  // take keyboard focus when shown
  bool focusable = true;
  bool decorations = true;
  bool transparent = false;
  // No engine acts on `shadow` or `visible_on_all_workspaces` (a decorated window
  // always has the system's shadow; Windows has no workspaces): they stay because the
  // window takes every behaviour flag of its record over as it is.
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool visible_on_all_workspaces = false;
  std::optional<std::string> window_class;  // else the shell's own class
  std::optional<Theme> theme;               // else the system's
  std::optional<Color> background_color;
  std::optional<std::string> parent;  // label of the owner window
  Icon icon;
};

struct WebviewDesc {
  std::string label;
  // The address loaded once the page side is in place; empty loads nothing.
  std::string url;
  std::optional<std::string> user_agent;  // else the engine's own
  // The shell's own drop target replaces the engine's: the page never gets a drop.
  bool drag_drop = true;
  bool javascript = true;
  bool private_profile = false;  // a fresh profile, removed at the end: nothing is kept
  bool zoom_hotkeys = false;
  bool general_autofill = true;
  std::optional<Theme> theme;  // preferred colour scheme; else not set
  std::optional<Color> background_color;
  bool transparent = false;
  bool use_https_scheme = false;  // the shell's hosts are reached as https
  // Environment of the browser-data context.
  std::optional<std::string> additional_browser_args;  // replaces the fixed ones
  std::optional<url::Url> proxy;
  bool browser_extensions = false;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
  std::optional<std::string> data_directory;
};

}  // namespace qb::shell
