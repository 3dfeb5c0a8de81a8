/*
 * Tests for the window frame's dark or light choice. dark_frame prefers the window's own theme,
 * falls back to the user's AppsUseLightTheme value, and treats a missing value as light.
 * apply_frame_theme reads that value through an injected FrameThemeSystem only when the window
 * names no theme, and for a just-made window calls set_dark only for a dark frame. The last test
 * writes the real registry value and reads it back through system_frame_theme.
 */
#include "shell/win32/frame_theme.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using qb::shell::Theme;
using namespace qb::shell::win32;

TEST(FrameTheme, TheWindowsOwnThemeElseTheUsersAppTheme) {
  struct Case {
    std::optional<Theme> theme;
    std::optional<DWORD> apps_use_light_theme;
    bool dark;
  };
  // A value of 1 means light apps and 0 means dark; the window's own theme overrides the value in
  // either direction.
  const Case cases[] = {
      {Theme::Dark, 1, true},
      {Theme::Light, 0, false},
      {std::nullopt, 0, true},
      {std::nullopt, 1, false},
      {std::nullopt, std::nullopt, false},  // a system without the setting
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dark_frame(c.theme, c.apps_use_light_theme), c.dark)
        << (c.theme ? static_cast<int>(*c.theme) : -1) << " "
        << (c.apps_use_light_theme ? static_cast<int>(*c.apps_use_light_theme) : -1);
  }
}

TEST(FrameTheme, ReadsTheUsersSettingOnlyWhenTheWindowNamesNoTheme) {
  int reads = 0;
  std::vector<bool> set;
  // A value of 0 means dark apps.
  DWORD user = 0;  // dark apps
  const FrameThemeSystem fake{
      .apps_use_light_theme = [&]() -> std::optional<DWORD> {
        ++reads;
        return user;
      },
      .set_dark = [&](HWND, bool dark) { set.push_back(dark); },
  };
  apply_frame_theme(nullptr, Theme::Light, fake);
  EXPECT_EQ(reads, 0);
  apply_frame_theme(nullptr, std::nullopt, fake);
  user = 1;  // the user switches to light apps; the window follows on the next call
  apply_frame_theme(nullptr, std::nullopt, fake);
  EXPECT_EQ(reads, 2);
  // Light gives false, the user's 0 gives true, and the user's 1 gives false.
  EXPECT_EQ(set, (std::vector<bool>{false, true, false}));

  // A window just made has the light frame already: only a dark one is set.
  set.clear();
  apply_frame_theme(nullptr, Theme::Light, fake, FrameAge::JustMade);
  apply_frame_theme(nullptr, std::nullopt, fake, FrameAge::JustMade);  // the user's light
  user = 0;
  apply_frame_theme(nullptr, std::nullopt, fake, FrameAge::JustMade);
  apply_frame_theme(nullptr, Theme::Dark, fake, FrameAge::JustMade);
  // Light and the user's light are skipped; the user's dark and an explicit Dark each set true.
  EXPECT_EQ(set, (std::vector<bool>{true, true}));

  // Only the ImmersiveColorSet setting name counts, and a null lParam is not a colour change.
  EXPECT_TRUE(is_colour_setting_change(reinterpret_cast<LPARAM>(L"ImmersiveColorSet")));
  EXPECT_FALSE(is_colour_setting_change(reinterpret_cast<LPARAM>(L"Environment")));
  EXPECT_FALSE(is_colour_setting_change(0));
}

TEST(FrameTheme, TheSystemSettingIsReadWhereWindowsKeepsIt) {
  const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  // Saves the user's value so it can be restored, or deleted if it did not exist.
  DWORD saved = 0, size = sizeof(saved);
  const bool had = RegGetValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", RRF_RT_REG_DWORD,
                                nullptr, &saved, &size) == ERROR_SUCCESS;
  // Taken before the writes, so the accessor must read the registry on each call, not when it is
  // built.
  const auto system = system_frame_theme();
  for (DWORD value : {DWORD{0}, DWORD{1}}) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &value,
                              sizeof(value)),
              ERROR_SUCCESS);
    EXPECT_EQ(system.apps_use_light_theme(), value);
  }
  if (had)
    RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &saved, sizeof(saved));
  else
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
}

}  // namespace
