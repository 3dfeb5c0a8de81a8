// The WebView2 engine's pure rules: which runtime folders the loader takes, the
// background a controller is given, the language's name, and which failed creations
// are tried again.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "shell/win32/strings.hpp"
#include "shell/win32/webview2/awaited.hpp"
#include "shell/win32/webview2/conversions.hpp"
#include "shell/win32/webview2/creation_retry.hpp"
#include "shell/win32/webview2/loader.hpp"

namespace wv = qb::webview2;

TEST(Webview2Loader, RuntimeFolderVersionAndMinimum) {
  EXPECT_EQ(
      wv::folder_version(
          L"C:\\Users\\u\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\143.0.3650.58"),
      L"143.0.3650.58");
  EXPECT_EQ(wv::folder_version(L"C:\\x\\120.0.1.2\\"), L"120.0.1.2");
  struct Case {
    const wchar_t* version;
    bool usable;
  };
  for (const Case& c :
       {Case{L"86.0.616.0", true}, Case{L"143.0.3650.58", true}, Case{L"86.0.615.99", false},
        Case{L"9.0.616.0", false}, Case{L"100.0.0", false}, Case{L"100.0.0.0.1", false},
        Case{L"EBWebView", false}, Case{L"", false}, Case{L"100.0.x.0", false}}) {
    EXPECT_EQ(wv::version_at_least(c.version, L"86.0.616.0"), c.usable)
        << qb::shell::win32::narrow(c.version);
  }
}

TEST(Webview2Conversions, DefaultBackground) {
  qb::shell::WindowDesc window;
  qb::shell::WebviewDesc webview;
  EXPECT_FALSE(wv::default_background(window, webview));
  webview.background_color = qb::Color{.red = 1, .green = 2, .blue = 3, .alpha = 128};
  auto c = wv::default_background(window, webview);
  ASSERT_TRUE(c);
  EXPECT_EQ((std::array{c->a, c->r, c->g, c->b}), (std::array<BYTE, 4>{255, 1, 2, 3}));
  webview.background_color->alpha = 0;
  EXPECT_EQ(wv::default_background(window, webview)->a, 0);
  webview.background_color->alpha = 255;
  window.transparent = true;
  c = wv::default_background(window, webview);
  EXPECT_EQ((std::array{c->a, c->r, c->g, c->b}), (std::array<BYTE, 4>{0, 0, 0, 0}));
}

// The engine's language: a locale name, the bare language for a language the user
// chose without a region.
TEST(Webview2Conversions, LanguageAsALocaleNameNeutralNamesAllowed) {
  struct Case {
    LANGID language;
    const wchar_t* name;
  };
  for (const Case& c : {Case{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), L"en-US"},
                        Case{MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN_AUSTRIAN), L"de-AT"},
                        Case{MAKELANGID(LANG_GERMAN, SUBLANG_NEUTRAL), L"de"},
                        Case{MAKELANGID(LANG_PORTUGUESE, SUBLANG_NEUTRAL), L"pt"}}) {
    EXPECT_EQ(wv::locale_name(c.language), c.name) << c.language;
  }
}

// Which failed creations are tried again: those the engine gave a code for, but for
// another instance on the profile with other options and a window that went.
TEST(Webview2Creation, WhichFailuresAreTriedAgain) {
  struct Case {
    std::string error;
    bool retried;
  };
  for (const Case& c :
       {Case{wv::error_text(E_ACCESSDENIED), true}, Case{wv::error_text(E_FAIL), true},
        Case{wv::error_text(HRESULT_FROM_WIN32(ERROR_BUSY)), true},
        Case{wv::error_text(HRESULT_FROM_WIN32(ERROR_INVALID_STATE)), false},
        Case{wv::error_text(E_ABORT), false}, Case{wv::kNoAnswer, false},
        Case{"no engine library at C:\\x\\EmbeddedBrowserWebView.dll", false},
        Case{"(0x80004005", false}, Case{"", false}}) {
    EXPECT_EQ(wv::worth_retrying(c.error), c.retried) << c.error;
  }
}
