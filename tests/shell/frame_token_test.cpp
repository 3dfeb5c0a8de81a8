#include "shell/frame_token.hpp"

#include <gtest/gtest.h>

namespace qb::shell {
namespace {

TEST(FrameToken, AFrameOfAnEarlierBrowserIsNoFrameOfTheNext) {
  const std::string frame = "9A1F0C3E5D7B2A4C6E8F0A1B2C3D4E5F";
  EXPECT_EQ(frame_of_token(frame_token(0, frame), 0), frame);
  EXPECT_EQ(frame_of_token(frame_token(7, ""), 7), "");
  EXPECT_EQ(frame_of_token(frame_token(3, "a:b"), 3), "a:b");
  // The shell's own empty token is the top-level document of whichever browser runs.
  EXPECT_EQ(frame_of_token("", 5), "");
  for (const char* token : {"", "x"}) {
    // A message of the first browser (even one whose frame was not known) reaches
    // nothing once the second runs.
    EXPECT_EQ(frame_of_token(frame_token(0, token), 1), std::nullopt) << token;
    EXPECT_EQ(frame_of_token(frame_token(1, token), 0), std::nullopt) << token;
  }
  for (const char* made_elsewhere :
       {"x", frame.c_str(), ":x", "1x:y", "-1:y", "+1:y", " 1:y", "18446744073709551617:y"})
    EXPECT_EQ(frame_of_token(made_elsewhere, 1), std::nullopt) << made_elsewhere;
}

}  // namespace
}  // namespace qb::shell
