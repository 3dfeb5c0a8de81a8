#include "app/window_record.hpp"

#include <gtest/gtest.h>

namespace {

using namespace qb::app;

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
  for (std::string_view bad : {"", "#", "fff", "#ffff", "#fffffg", "#fffffff", "#fffffffff"}) {
    EXPECT_FALSE(parse_hex_color(bad).has_value()) << bad;
  }
}

TEST(FreeText, ComparedAfterLoweringCase) {
  EXPECT_EQ(parse_theme("Dark"), Theme::Dark);
  EXPECT_EQ(parse_theme("DARK"), Theme::Dark);
  EXPECT_EQ(parse_theme("dusk"), Theme::Light);
  EXPECT_EQ(parse_title_bar_style("OVERLAY"), TitleBarStyle::Overlay);
  EXPECT_EQ(parse_title_bar_style("Transparent"), TitleBarStyle::Transparent);
  EXPECT_EQ(parse_title_bar_style("hidden"), TitleBarStyle::Visible);
}

TEST(WindowRecordJson, EmptyObjectGivesDefaults) {
  auto r = window_record_from_json("{}");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, WindowRecord{});
  EXPECT_EQ(r->label, "main");
  EXPECT_EQ(r->title, "Kavri App");
  EXPECT_EQ(r->width, 800.0);
  EXPECT_EQ(std::get<LocalPath>(r->url).path, "index.html");
  EXPECT_TRUE(r->dragDropEnabled);
  EXPECT_TRUE(r->generalAutofillEnabled);
  EXPECT_FALSE(r->minWidth.has_value());
}

TEST(WindowRecordJson, ReadsEveryKindOfValue) {
  auto r = window_record_from_json(R"({
    "label": "second", "create": false, "url": "about:blank", "title": "T",
    "width": 1024.5, "height": 700, "minWidth": 300, "maxHeight": null, "x": 10, "y": -20,
    "theme": "Dark", "titleBarStyle": "OVERLAY", "backgroundColor": "#102030",
    "windowEffects": {"effects": ["mica"], "state": null, "radius": 4, "color": {"red": 1, "green": 2, "blue": 3, "alpha": 0}},
    "preventOverflow": {"width": 5, "height": 6}, "trafficLightPosition": {"x": 1, "y": 2},
    "backgroundThrottling": "suspend", "scrollBarStyle": "fluentOverlay", "devtools": true,
    "dataStoreIdentifier": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,255], "userAgent": null,
    "additionalBrowserArgs": "--x", "useHttpsScheme": true
  })");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->label, "second");
  EXPECT_FALSE(r->create);
  EXPECT_TRUE(std::holds_alternative<CustomProtocolUrl>(r->url));
  EXPECT_EQ(r->width, 1024.5);
  EXPECT_EQ(r->minWidth, 300.0);
  EXPECT_FALSE(r->maxHeight.has_value());
  EXPECT_EQ(r->y, -20.0);
  EXPECT_EQ(r->theme, Theme::Dark);
  EXPECT_EQ(r->titleBarStyle, TitleBarStyle::Overlay);
  EXPECT_EQ(r->backgroundColor, (Color{0x10, 0x20, 0x30, 255}));
  ASSERT_TRUE(r->windowEffects.has_value());
  EXPECT_EQ(r->windowEffects->color, (Color{1, 2, 3, 0}));
  EXPECT_EQ(std::get<Margin>(*r->preventOverflow), (Margin{5, 6}));
  EXPECT_EQ(r->backgroundThrottling, BackgroundThrottling::Suspend);
  EXPECT_EQ(r->scrollBarStyle, ScrollBarStyle::FluentOverlay);
  EXPECT_EQ(r->devtools, true);
  EXPECT_EQ((*r->dataStoreIdentifier)[15], 255);
  EXPECT_EQ(r->additionalBrowserArgs, "--x");
  EXPECT_TRUE(r->useHttpsScheme);
}

TEST(WindowRecordJson, ErrorsNameTheKey) {
  struct Case {
    std::string_view json;
    std::string_view key;
  };
  for (auto [json, key] : {
           Case{R"({"colour": "#fff"})", "`colour`"},
           Case{R"({"width": "800"})", "`width`"},
           Case{R"({"x": null})", "`x`"},
           Case{R"({"resizable": 1})", "`resizable`"},
           Case{R"({"title": null})", "`title`"},
           Case{R"({"minWidth": true})", "`minWidth`"},
           Case{R"({"backgroundColor": "#12"})", "`backgroundColor`"},
           Case{R"({"backgroundColor": {"red": 1, "green": 2, "blue": 3}})", "`backgroundColor`"},
           Case{R"({"backgroundThrottling": "Suspend"})", "`backgroundThrottling`"},
           Case{R"({"scrollBarStyle": "overlay"})", "`scrollBarStyle`"},
           Case{R"({"dataStoreIdentifier": [1, 2]})", "`dataStoreIdentifier`"},
           Case{R"({"proxyUrl": "not a url"})", "`proxyUrl`"},
           Case{R"({"windowEffects": {"blur": 1}})", "`windowEffects.blur`"},
           Case{R"({"theme": 3})", "`theme`"},
       }) {
    auto r = window_record_from_json(json);
    ASSERT_FALSE(r.has_value()) << json;
    EXPECT_NE(r.error().find(key), std::string::npos) << r.error();
  }
  EXPECT_FALSE(window_record_from_json("[]").has_value());
  EXPECT_FALSE(window_record_from_json("{").has_value());
}

}  // namespace
