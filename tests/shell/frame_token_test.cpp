#include "shell/frame_token.hpp"

#include <gtest/gtest.h>

namespace qb::shell {
namespace {

// The frame a token's text reaches in the engine of `generation`, as the engines
// look it up: nothing for a text no engine made or a token of another engine.
std::optional<std::string> frame_in(std::string_view text, std::uint64_t generation) {
  const auto token = FrameToken::parse(text);
  if (!token || !token->of_generation(generation)) return std::nullopt;
  return token->frame();
}

TEST(FrameToken, AFrameOfAnEarlierBrowserIsNoFrameOfTheNext) {
  const std::string frame = "9A1F0C3E5D7B2A4C6E8F0A1B2C3D4E5F";
  EXPECT_EQ(frame_in(FrameToken(0, frame).text(), 0), frame);
  EXPECT_EQ(frame_in(FrameToken(7, "").text(), 7), "");
  EXPECT_EQ(frame_in(FrameToken(3, "a:b").text(), 3), "a:b");
  // The shell's own empty token is the top-level document of whichever browser runs.
  EXPECT_EQ(frame_in("", 5), "");
  EXPECT_EQ(FrameToken().text(), "");
  for (const char* token : {"", "x"}) {
    // A message of the first browser (even one whose frame was not known) reaches
    // nothing once the second runs.
    EXPECT_EQ(frame_in(FrameToken(0, token).text(), 1), std::nullopt) << token;
    EXPECT_EQ(frame_in(FrameToken(1, token).text(), 0), std::nullopt) << token;
  }
  for (const char* made_elsewhere :
       {"x", frame.c_str(), ":x", "1x:y", "-1:y", "+1:y", " 1:y", "01:y", "18446744073709551617:y"})
    EXPECT_EQ(FrameToken::parse(made_elsewhere), std::nullopt) << made_elsewhere;
  // What the text names is the token it was made from.
  for (const FrameToken& token :
       {FrameToken(), FrameToken(0, ""), FrameToken(18446744073709551615u, "a:b")})
    EXPECT_EQ(FrameToken::parse(token.text()), token) << token.text();
}

// An engine that numbers its frames finds a frame only by a number it gave: a frame
// part with anything else in it is no frame, never the first one or frame 0.
TEST(FrameToken, OnlyTheNumbersOfNumberedFramesAreFrameNumbers) {
  EXPECT_EQ(FrameToken::numbered(2, 5).number(), 5u);
  EXPECT_EQ(FrameToken::numbered(2, 4294967295u).number(), 4294967295u);
  EXPECT_TRUE(FrameToken::numbered(2, 0).top_level());
  EXPECT_EQ(FrameToken::numbered(2, 0).number(), std::nullopt);
  EXPECT_EQ(FrameToken::parse(FrameToken::numbered(2, 5).text()), FrameToken::numbered(2, 5));
  for (const char* part : {"5abc", "5 ", " 5", "+5", "-5", "05", "0", "0x5", "abc", "4294967296",
                           "9A1F0C3E5D7B2A4C6E8F0A1B2C3D4E5F"}) {
    const auto token = FrameToken::parse(std::string("2:") + part);
    ASSERT_TRUE(token.has_value()) << part;
    EXPECT_FALSE(token->top_level()) << part;
    EXPECT_EQ(token->number(), std::nullopt) << part;
  }
}

}  // namespace
}  // namespace qb::shell
