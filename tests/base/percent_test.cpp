/*
 * Checks two things: percent decoding, which decodes valid escapes in either hex case and copies
 * malformed ones through literally, and lossy UTF-8 repair, which turns invalid bytes into the
 * three-byte replacement sequence.
 */
#include "base/percent.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PercentDecode, Cases) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // "%%41" gives "%A" because the first "%" is not followed by two hex digits, so it is copied and
  // scanning resumes at the second.
  for (auto [in, out] :
       {Case{"plain", "plain"}, Case{"%7C", "|"}, Case{"%7c", "|"}, Case{"a%2Fb", "a/b"},
        Case{"%", "%"}, Case{"%2", "%2"}, Case{"%zz", "%zz"}, Case{"%%41", "%A"},
        Case{"100%", "100%"}, Case{"%00", std::string_view("\0", 1)}}) {
    auto decoded = qb::percent_decode(in);
    EXPECT_EQ(qb::as_text(decoded), out) << in;
  }
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const std::string_view fffd = "\xEF\xBF\xBD";
  for (auto [in, out] : {
           // Overlong, surrogate and above-range sequences get one replacement per byte, since no
           // prefix of them is valid, whereas a truncated valid prefix gets a single replacement.
           Case{"caf\xC3\xA9", "caf\xC3\xA9"},
           Case{"\xFF", "\xEF\xBF\xBD"},
           Case{"a\xC3", "a\xEF\xBF\xBD"},                // truncated sequence at the end
           Case{"\xE2\x82", "\xEF\xBF\xBD"},              // one U+FFFD for the whole prefix
           Case{"\xE2\x82(", "\xEF\xBF\xBD("},            // the breaking byte is read afresh
           Case{"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: every byte replaced
           Case{"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
           Case{"\xF4\x90\x80\x80",
                "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
           Case{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
       }) {
    EXPECT_EQ(qb::utf8_lossy(in), out) << testing::PrintToString(in);
  }
  EXPECT_EQ(qb::percent_decode_lossy("/a%FFb"), "/a" + std::string(fffd) + "b");
}

}  // namespace
