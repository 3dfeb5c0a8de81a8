#include "shell/win32/webview2/conversions.hpp"

namespace qb::webview2 {

std::optional<Color> default_background(const shell::WindowDesc& window,
                                        const shell::WebviewDesc& webview) {
  if (window.transparent || webview.transparent) return Color{0, 0, 0, 0};
  if (!webview.background_color) return std::nullopt;
  const auto& c = *webview.background_color;
  return Color{static_cast<BYTE>(c.alpha == 0 ? 0 : 255), c.red, c.green, c.blue};
}

int scroll_bar_style(shell::ScrollBarStyle style) {
  return style == shell::ScrollBarStyle::FluentOverlay ? kScrollBarFluentOverlay
                                                       : kScrollBarDefault;
}

std::wstring user_ui_locale() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                       LOCALE_NAME_MAX_LENGTH, 0) == 0)
    return {};
  return name;
}

}  // namespace qb::webview2
