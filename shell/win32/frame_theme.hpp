#pragma once
// The light or dark window frame: the window's own theme when it names one, else
// the user's app theme, followed again whenever the user changes it.
#include <windows.h>

#include <functional>
#include <optional>

#include "shell/window_desc.hpp"

namespace qb::shell::win32 {

// Whether the frame is drawn dark. `apps_use_light_theme` is the user's setting
// (0: dark apps); unknown (older systems) keeps Windows's light frame.
[[nodiscard]] bool dark_frame(std::optional<Theme> theme,
                              std::optional<DWORD> apps_use_light_theme);

// What the decision needs of the system, behind a seam so tests can stand in.
struct FrameThemeSystem {
  std::function<std::optional<DWORD>()> apps_use_light_theme;  // the registry value
  std::function<void(HWND, bool dark)> set_dark;               // the frame attribute
};
FrameThemeSystem system_frame_theme();

// Whether the window was only just made: its frame is then Windows's light one.
enum class FrameAge { JustMade, Drawn };

// Draws the frame of `window` light or dark. The user's setting is read only when
// the window names no theme of its own. A window just made is left alone when it
// stays light, so a light start never loads the window manager's library.
void apply_frame_theme(HWND window, std::optional<Theme> theme, const FrameThemeSystem& system,
                       FrameAge age = FrameAge::Drawn);

// Whether a WM_SETTINGCHANGE says the user's app colours may have changed.
[[nodiscard]] bool is_colour_setting_change(LPARAM lparam);

}  // namespace qb::shell::win32
