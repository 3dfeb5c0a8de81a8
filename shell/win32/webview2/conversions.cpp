/*
 * Maps a window's and webview's description to the engine's background, scroll-bar and locale
 * values.
 */
#include "shell/win32/webview2/conversions.hpp"

namespace qb::webview2 {

std::optional<Color> default_background(const shell::WindowDesc& window,
                                        const shell::WebviewDesc& webview) {
  // Transparency wins over any colour the webview sets.
  if (window.transparent || webview.transparent) return Color{0, 0, 0, 0};
  if (!webview.background_color) return std::nullopt;
  const auto& c = *webview.background_color;
  // Any non-zero alpha becomes opaque: alpha 128 gives 255, alpha 0 stays 0.
  return Color{static_cast<BYTE>(c.alpha == 0 ? 0 : 255), c.red, c.green, c.blue};
}

int scroll_bar_style(shell::ScrollBarStyle style) {
  return style == shell::ScrollBarStyle::FluentOverlay ? kScrollBarFluentOverlay
                                                       : kScrollBarDefault;
}

std::wstring locale_name(LANGID language) {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  // A zero return means the system gave no name, and the result is then empty.
  if (LCIDToLocaleName(MAKELCID(language, SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH,
                       LOCALE_ALLOW_NEUTRAL_NAMES) == 0)
    return {};
  return name;
}

std::wstring user_ui_locale() {
  return locale_name(GetUserDefaultUILanguage());
}

}  // namespace qb::webview2
