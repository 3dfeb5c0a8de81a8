/*
 * Picks and applies a window's light or dark frame: system_frame_theme supplies the registry
 * reader and the frame setter, dark_frame makes the choice, and apply_frame_theme reads the user's
 * setting only when it is needed before it calls the setter.
 */
#include "shell/win32/frame_theme.hpp"

#include <cwchar>

namespace qb::shell::win32 {

// The window's own theme decides outright; otherwise the frame is dark only for a known setting of
// 0, so both a value of 1 and an unreadable value give light.
bool dark_frame(std::optional<Theme> theme, std::optional<DWORD> apps_use_light_theme) {
  if (theme) return *theme == Theme::Dark;
  return apps_use_light_theme && *apps_use_light_theme == 0;
}

FrameThemeSystem system_frame_theme() {
  return FrameThemeSystem{
      .apps_use_light_theme = []() -> std::optional<DWORD> {
        DWORD value = 0, size = sizeof(value);
        if (RegGetValueW(HKEY_CURRENT_USER,
                         L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                         L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value,
                         &size) != ERROR_SUCCESS)
          return std::nullopt;
        return value;
      },
      .set_dark =
          [](HWND window, bool dark) {
            using SetAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
            // Static, so dwmapi.dll is loaded and the function looked up once, on the first call;
            // a null result is kept too, and every later call then returns at once.
            static const auto set_attribute = [] {
              HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
              return dwm ? reinterpret_cast<SetAttributeFn>(reinterpret_cast<void*>(
                               GetProcAddress(dwm, "DwmSetWindowAttribute")))
                         : nullptr;
            }();
            if (set_attribute == nullptr) return;
            const BOOL on = dark ? TRUE : FALSE;
            // DWMWA_USE_IMMERSIVE_DARK_MODE is 20 from Windows 10 20H1 on, 19 before.
            if (FAILED(set_attribute(window, 20, &on, sizeof(on))))
              (void)set_attribute(window, 19, &on, sizeof(on));
          },
  };
}

void apply_frame_theme(HWND window, std::optional<Theme> theme, const FrameThemeSystem& system,
                       FrameAge age) {
  // The user's setting is read only when the window names no theme and a reader is present; in
  // every other case it stays nullopt.
  const std::optional<DWORD> user =
      theme || !system.apps_use_light_theme ? std::nullopt : system.apps_use_light_theme();
  const bool dark = dark_frame(theme, user);
  if (age == FrameAge::JustMade && !dark) return;
  if (system.set_dark) system.set_dark(window, dark);
}

bool is_colour_setting_change(LPARAM lparam) {
  const auto* area = reinterpret_cast<const wchar_t*>(lparam);
  // lparam may be null; only the exact area name ImmersiveColorSet counts.
  return area != nullptr && std::wcscmp(area, L"ImmersiveColorSet") == 0;
}

}  // namespace qb::shell::win32
