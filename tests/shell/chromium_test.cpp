#include <gtest/gtest.h>

#include "shell/chromium/base64.hpp"
#include "shell/chromium/chromium_engine.hpp"

namespace qb::shell::chromium {
namespace {

TEST(Base64, RoundTripsEveryLengthAndByte) {
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  for (std::size_t n = 0; n <= all.size(); n += 1) {
    Bytes part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(base64_decode(base64_encode(part)), part) << n;
  }
  EXPECT_EQ(base64_encode(to_bytes("Ma")), "TWE=");
  EXPECT_EQ(base64_encode(to_bytes("M")), "TQ==");
  EXPECT_EQ(base64_decode("TW\nE="), to_bytes("Ma"));
}

TEST(ChromiumOptions, EnvironmentOverridesForTestsOnly) {
  auto none = options_from_environment([](std::string_view) { return std::optional<std::string>(); });
  EXPECT_EQ(none.executable, "/usr/lib/chromium/chromium");
  EXPECT_TRUE(none.extra_args.empty());
  EXPECT_FALSE(none.keep_stderr);

  auto some = options_from_environment([](std::string_view n) -> std::optional<std::string> {
    if (n == "QUILLBROOK_CHROMIUM") return "/opt/c";
    if (n == "QUILLBROOK_CHROMIUM_ARGS") return " --a  --b=c ";
    return std::nullopt;
  });
  EXPECT_EQ(some.executable, "/opt/c");
  EXPECT_EQ(some.extra_args, (std::vector<std::string>{"--a", "--b=c"}));
}

}  // namespace
}  // namespace qb::shell::chromium
