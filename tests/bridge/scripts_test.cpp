// The injection list the shell registers for each webview.
#include "bridge/scripts.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace qb::bridge {
namespace {

using testing::BridgeFixture;
using testing::kKey;

class InjectionListTest : public ::testing::Test, protected BridgeFixture {};

TEST_F(InjectionListTest, OrderFlagsAndWhereTheKeyLives) {
  // The first extra is not main-frame-only and the second is, so the equality checks below show
  // the webview's own scripts keep their flags rather than being forced to the built-ins' setting.
  const InitScript extra[] = {{"window.extraA = 1;", false}, {"window.extraB = 2;", true}};
  const auto list = bridge.injection_list("main", "main", false, extra);
  ASSERT_EQ(list.size(), 9u);
  // 1 presence, 2 IPC client, 3 identity, 4 core, 5 path/event/window plugins, then the
  // webview's own scripts unchanged.
  EXPECT_NE(list[0].text.find("isKavri"), std::string::npos);
  EXPECT_NE(list[1].text.find("kavri-invoke-key"), std::string::npos);
  EXPECT_NE(list[2].text.find("currentWebview"), std::string::npos);
  EXPECT_NE(list[3].text.find("transformCallback"), std::string::npos);
  EXPECT_NE(list[4].text.find("'path'"), std::string::npos);
  EXPECT_NE(list[5].text.find("__KAVRI_EVENT_PLUGIN_INTERNALS__"), std::string::npos);
  EXPECT_NE(list[6].text.find("data-kavri-drag-region"), std::string::npos);
  // Indices 4 to 6 are the three plugin scripts, each expected as a self-invoking function so its
  // locals stay out of the page's scope.
  for (std::size_t i = 4; i < 7; ++i) {
    EXPECT_TRUE(list[i].text.starts_with("(function () {")) << i;
    EXPECT_TRUE(list[i].text.ends_with("})();\n")) << i;
  }
  EXPECT_EQ(list[7], extra[0]);
  EXPECT_EQ(list[8], extra[1]);
  // A leftover placeholder prefix in a built-in script would mean a template value was never
  // filled in.
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_TRUE(list[i].main_frame_only) << i;
    EXPECT_EQ(list[i].text.find("__QB_"), std::string::npos)
        << "unfilled placeholder in script " << i;
    // The invoke key may appear in the IPC client script alone, so every other script is checked
    // not to hold it.
    const bool holds_key = list[i].text.find(kKey) != std::string::npos;
    EXPECT_EQ(holds_key, i == 1) << i;
  }
  EXPECT_NE(list[1].text.find("const invokeKey = \"" + std::string(kKey) + "\";"),
            std::string::npos);
}

TEST_F(InjectionListTest, SettingsReachTheScripts) {
  auto plain = bridge.injection_list("main", "main", false, {});
  EXPECT_NE(plain[3].text.find("protocolScheme = \"http\";"), std::string::npos);
  EXPECT_EQ(plain[3].text.find("Object.freeze(Object.prototype)"), std::string::npos);
  EXPECT_NE(plain[3].text.find(R"({"pattern":"brownfield"})"), std::string::npos);
  EXPECT_NE(plain[4].text.find(R"(sep: "\\", delimiter: ";")"), std::string::npos);

  // The third constructor argument turns on prototype freezing; the fixture's bridge has it off,
  // as the plain list's missing freeze shows.
  Bridge frozen{std::string(kKey), access, true, plugins, queue};
  // The labels hold a quote, a closing script tag and a newline to check escaping; the fourth
  // argument true selects the https scheme.
  auto list = frozen.injection_list("w\"1</script>", "wv\n2", true, {});
  EXPECT_NE(list[3].text.find("protocolScheme = \"https\";"), std::string::npos);
  EXPECT_NE(list[3].text.find("Object.freeze(Object.prototype)"), std::string::npos);
  // Labels become JSON strings, whatever they hold.
  EXPECT_NE(list[2].text.find(R"(label: "w\"1</script>")"), std::string::npos);
  EXPECT_NE(list[2].text.find(R"(label: "wv\n2")"), std::string::npos);
}

// The value for @A contains @B; a single pass leaves that @B literal while the template's own @B
// becomes 2.
TEST(FillTemplateTest, OnePassSoValuesAreNeverSubstitutedAgain) {
  EXPECT_EQ(fill_template("a=@A; b=@B; a again=@A", {{"@A", "\"@B\""}, {"@B", "2"}}),
            "a=\"@B\"; b=2; a again=\"@B\"");
  // A template with no matching key comes back unchanged.
  EXPECT_EQ(fill_template("nothing", {{"@A", "1"}}), "nothing");
}

}  // namespace
}  // namespace qb::bridge
