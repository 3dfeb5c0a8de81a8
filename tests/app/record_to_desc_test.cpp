/*
 * Checks how a window record becomes the shell's descriptions. It covers the address first loaded,
 * the origin the local origin then allows, and the full window and webview descriptions of the
 * main window. It also checks that the engine settings table agrees with the main window's webview
 * description.
 */
#include "app/record_to_desc.hpp"

#include <gtest/gtest.h>

#include "app/config.hpp"
#include "app/context.hpp"
#include "assets/local_origin.hpp"
#include "shell/engine_settings.hpp"

namespace qb::app {
namespace {

TEST(InitialAddress, ExternalCustomLocalAndBlank) {
  struct Case {
    std::string_view url;
    bool https;
    std::string_view address;
    std::string_view origin;  // what the local origin then allows
  };
  // Worked case: 'index.html' classifies as a local path, so initial_address puts the local
  // origin's http host before it, and with useHttpsScheme it gets https instead. 'about:blank'
  // loads nothing, yet the allowed origin still becomes the about host under http or https.
  const Case cases[] = {
      {"https://erp.example.com/login", false, "https://erp.example.com/login",
       "https://erp.example.com"},
      // A local path is loaded from the local origin, so its pages have that origin.
      {"index.html", false, "http://kavri.localhost/index.html", "http://kavri.localhost"},
      {"/nested/page.html", false, "http://kavri.localhost/nested/page.html",
       "http://kavri.localhost"},
      {"index.html", true, "https://kavri.localhost/index.html", "https://kavri.localhost"},
      // Nothing is loaded; the page shown is about:blank, a scheme other than http(s).
      {"about:blank", false, "", "http://about.localhost"},
      {"about:blank", true, "", "https://about.localhost"},
  };
  for (const auto& c : cases) {
    // A default record with only url and scheme set, so no other field can affect the two results.
    WindowRecord r;
    r.url = classify_window_url(c.url);
    r.useHttpsScheme = c.https;
    EXPECT_EQ(initial_address(r), c.address) << c.url;
    EXPECT_EQ(allowed_origin(webview_desc(r)), c.origin) << c.url;
  }
}

TEST(WindowDesc, TheMainWindowInTheShellsTerms) {
  const ConfigurationRecord config = quillbrook_configuration();
  const WindowRecord& main = config.windows.at(0);
  const Icon icon = default_window_icon();
  const shell::WindowDesc w = window_desc(main, icon);
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Quillbrook");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 820);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y || w.center);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations &&
              w.visible && w.focus);
  EXPECT_FALSE(w.transparent || w.always_on_top || w.skip_taskbar || w.content_protected);
  // Equal data pointers mean the description's icon refers to the same pixel storage as the icon
  // passed in.
  EXPECT_EQ(w.icon.rgba.data(), icon.rgba.data());

  const shell::WebviewDesc v = webview_desc(main);
  EXPECT_EQ(v.label, "main");
  EXPECT_EQ(v.url, std::string(login_url()));
  EXPECT_TRUE(v.drag_drop && v.javascript && v.general_autofill);
  EXPECT_FALSE(v.private_profile || v.zoom_hotkeys || v.use_https_scheme || v.browser_extensions);
  EXPECT_FALSE(v.user_agent || v.theme || v.background_color || v.additional_browser_args ||
               v.proxy);

  // A copy with a few fields changed shows each one reaching its description. The record's theme
  // feeds both the window and the webview, a Margin's second value becomes overflow_margin_height,
  // and javascriptDisabled inverts into javascript.
  WindowRecord other = main;
  other.theme = Theme::Dark;
  other.preventOverflow = Margin{10, 20};
  other.javascriptDisabled = true;
  other.scrollBarStyle = ScrollBarStyle::FluentOverlay;
  EXPECT_EQ(window_desc(other, icon).theme, shell::Theme::Dark);
  EXPECT_EQ(window_desc(other, icon).overflow_margin_height, 20);
  EXPECT_FALSE(webview_desc(other).javascript);
  EXPECT_EQ(webview_desc(other).theme, shell::Theme::Dark);
  EXPECT_EQ(webview_desc(other).scroll_bar_style, shell::ScrollBarStyle::FluentOverlay);
  // preventOverflow set to true without a margin yields a zero margin rather than none.
  other.preventOverflow = true;
  EXPECT_EQ(window_desc(other, icon).overflow_margin_width, 0);
}

// The settings table's `main` column, which the Wine check holds the engine to, is
// what the main window's description gives each row.
TEST(EngineSettings, TheMainColumnIsWhatTheMainWindowsDescriptionGives) {
  // Each row's value for the main webview is turned into the column's wording: a bool becomes '1'
  // or '0' and monostate stays 'none'. Any other alternative fails the first expectation, since
  // the column cannot express a text or a scheme.
  const shell::WebviewDesc v = webview_desc(quillbrook_configuration().windows.at(0));
  for (const auto& row : shell::kEngineSettings) {
    const shell::SettingValue value = row.value(v);
    std::string as_main = "none";
    if (const bool* on = std::get_if<bool>(&value)) as_main = *on ? "1" : "0";
    EXPECT_TRUE(std::holds_alternative<std::monostate>(value) || std::get_if<bool>(&value))
        << row.name << ": main sets a text or a scheme, which the column cannot say";
    EXPECT_EQ(as_main, row.main) << row.name;
  }
}

}  // namespace
}  // namespace qb::app
