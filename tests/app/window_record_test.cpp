/*
 * Checks the small parsers behind window records: URL kind by scheme, hex colours, and free-text
 * theme and title-bar style.
 */
#include "app/window_record.hpp"

#include <gtest/gtest.h>

namespace {

using namespace qb::app;

// Only http and https, in any case, are external. Any other scheme, about and data included, is a
// custom protocol. Text with no scheme, even empty text, is a local path kept as written.
TEST(WindowUrl, ClassifiesByScheme) {
  EXPECT_TRUE(
      std::holds_alternative<ExternalUrl>(classify_window_url("https://erp.example.com/login")));
  EXPECT_TRUE(std::holds_alternative<ExternalUrl>(classify_window_url("HTTP://example.com")));
  EXPECT_TRUE(
      std::holds_alternative<CustomProtocolUrl>(classify_window_url("kavri://localhost/x")));
  EXPECT_TRUE(std::holds_alternative<CustomProtocolUrl>(classify_window_url("about:blank")));
  EXPECT_TRUE(std::holds_alternative<CustomProtocolUrl>(classify_window_url("data:text/html,hi")));
  EXPECT_EQ(std::get<LocalPath>(classify_window_url("index.html")).path, "index.html");
  EXPECT_TRUE(std::holds_alternative<LocalPath>(classify_window_url("/sw.js")));
  EXPECT_TRUE(std::holds_alternative<LocalPath>(classify_window_url("")));
}

TEST(Colour, HexForms) {
  EXPECT_EQ(parse_hex_color("#fff"), (Color{255, 255, 255, 255}));
  EXPECT_EQ(parse_hex_color("#0E9B66"), (Color{0x0E, 0x9B, 0x66, 255}));
  EXPECT_EQ(parse_hex_color("#0a5f4080"), (Color{0x0A, 0x5F, 0x40, 0x80}));
  // Only #rgb, #rrggbb and #rrggbbaa are accepted, and the short form repeats each digit, so
  // '#fff' is opaque white. A missing #, four, seven or nine digits, or a non-hex digit gives no
  // value.
  for (std::string_view bad : {"", "#", "fff", "#ffff", "#fffffg", "#fffffff", "#fffffffff"}) {
    EXPECT_FALSE(parse_hex_color(bad).has_value()) << bad;
  }
}

TEST(FreeText, ComparedAfterLoweringCase) {
  EXPECT_EQ(parse_theme("Dark"), Theme::Dark);
  EXPECT_EQ(parse_theme("DARK"), Theme::Dark);
  // Text is lowered before comparison, and unknown words fall back to a default instead of
  // failing: 'dusk' gives Light and 'hidden' gives Visible.
  EXPECT_EQ(parse_theme("dusk"), Theme::Light);
  EXPECT_EQ(parse_title_bar_style("OVERLAY"), TitleBarStyle::Overlay);
  EXPECT_EQ(parse_title_bar_style("Transparent"), TitleBarStyle::Transparent);
  EXPECT_EQ(parse_title_bar_style("hidden"), TitleBarStyle::Visible);
}

}  // namespace
