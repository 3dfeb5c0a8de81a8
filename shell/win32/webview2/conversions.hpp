#pragma once
// The pure conversions between the shell's terms and the engine's.
#include <optional>
#include <string>

#include "shell/win32/webview2/abi.hpp"
#include "shell/window_desc.hpp"

namespace qb::webview2 {

// The default background a webview's controller gets: fully transparent for a
// transparent window or webview, else the webview's colour (the engine takes only
// opaque or fully transparent: alpha 0 stays 0, any other alpha becomes opaque),
// else none.
[[nodiscard]] std::optional<Color> default_background(const shell::WindowDesc& window,
                                                      const shell::WebviewDesc& webview);

// The engine's scroll-bar style value.
[[nodiscard]] int scroll_bar_style(shell::ScrollBarStyle style);

// A language as a locale name: "en-US", or for a language without a region (a
// neutral one) the bare language, "en"; empty when the system names none.
[[nodiscard]] std::wstring locale_name(LANGID language);

// The user's default interface language as a locale name.
[[nodiscard]] std::wstring user_ui_locale();

}  // namespace qb::webview2
