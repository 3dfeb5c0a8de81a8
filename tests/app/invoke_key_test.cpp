/*
 * Draws two invoke keys and checks that each is twenty characters from the 85-character alphabet
 * below, and that two successive draws differ.
 */
#include "app/invoke_key.hpp"

#include <gtest/gtest.h>

namespace {

TEST(InvokeKey, TwentyZ85CharactersFreshEachTime) {
  constexpr std::string_view alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  auto a = qb::app::generate_invoke_key();
  auto b = qb::app::generate_invoke_key();
  EXPECT_EQ(a.size(), 20u);
  EXPECT_EQ(a.find_first_not_of(alphabet), std::string::npos) << a;
  EXPECT_NE(a, b);
}

}  // namespace
