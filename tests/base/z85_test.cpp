/*
 * Checks the Z85 encoder on a known eight-byte vector, on four zero and four 0xFF bytes at the
 * alphabet's two ends, on empty input, and its refusal of three bytes.
 */
#include "base/z85.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Z85, EncodesPublishedVector) {
  const qb::Bytes hello{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(qb::z85::encode(hello).value(), "HelloWorld");
}

TEST(Z85, EdgesOfTheAlphabet) {
  EXPECT_EQ(qb::z85::encode(qb::Bytes{0, 0, 0, 0}).value(), "00000");
  EXPECT_EQ(qb::z85::encode(qb::Bytes{0xFF, 0xFF, 0xFF, 0xFF}).value(), "%nSc0");
  EXPECT_EQ(qb::z85::encode(qb::Bytes{}).value(), "");
}

TEST(Z85, RefusesPartialGroups) {
  EXPECT_FALSE(qb::z85::encode(qb::Bytes{1, 2, 3}).has_value());
}

}  // namespace
