// The one-pass JSON check agrees with the JSON reader: what it vouches for, the reader
// accepts, and a refusal carries the reader's own message.
#include "bridge/json_check.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

namespace qb::bridge {
namespace {

std::optional<std::string> parse_failure(std::string_view text) {
  try {
    const auto parsed = nlohmann::json::parse(text);
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::nullopt;
}

// Everything the two functions say about `text` against a full parse.
void expect_agrees(std::string_view text) {
  const ByteView bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const auto expected = parse_failure(text);
  if (surely_json(bytes)) {
    EXPECT_FALSE(expected) << "vouched for a refused text: " << text;
  }
  EXPECT_EQ(json_failure(bytes), expected) << text;
}

ByteView view(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(JsonCheckTest, VouchesForWellFormedTexts) {
  const std::string texts[] = {
      "{}",
      " [ ] ",
      "0",
      "-0",
      "\"\"",
      "true",
      "false",
      "null",
      R"({"a":[1,-2.5e+3,0.0001E-9,true,null,{"b":{}}],"":""})",
      "\t\r\n[1 , 2]\n",
      R"("esc \" \\ \/ \b \f \n \r \t \u0041 \uD83D\uDE00 \u00e9")",
      "\"\xC3\xA9 \xE2\x82\xAC \xED\x9F\xBF \xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF\x7F\"",
      "18446744073709551616",  // past 64 bits: a double, and finite
      "9.99e307",
      "1e-999999",  // underflow is no overflow
      "0.000e999",  // zero whatever its exponent
  };
  for (const auto& t : texts) {
    EXPECT_TRUE(surely_json(view(t))) << t;
    expect_agrees(t);
  }
  // Nesting far deeper than any stack: it costs the pass a bit per level.
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  EXPECT_TRUE(surely_json(view(deep)));
  const std::string deep_objects = [] {
    std::string s;
    for (int i = 0; i < 200'000; ++i) s += R"({"a":)";
    s += "1";
    return s + std::string(200'000, '}');
  }();
  EXPECT_TRUE(surely_json(view(deep_objects)));
  EXPECT_FALSE(surely_json(view(deep.substr(1))));
}

TEST(JsonCheckTest, RefusalsCarryTheReadersMessage) {
  const std::string texts[] = {
      "",
      " ",
      "{",
      "[1,]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{1:2}",
      "[1 2]",
      "01",
      "-",
      "1.",
      ".5",
      "1e",
      "+1",
      "tru",
      "nul",
      "True",
      "{} {}",
      "\"\x01\"",
      "\"a",
      "\"\\x\"",
      "\"\\u12G4\"",
      "\"\\uDC00\"",
      "\"\\uD800\"",
      "\"\\uD800\\u0041\"",
      "\"\xC0\xAF\"",          // overlong
      "\"\xED\xA0\x80\"",      // an encoded surrogate
      "\"\xF4\x90\x80\x80\"",  // past U+10FFFF
      "\"\xE2\x82\"",          // cut short
      "\"\x80\"",
      std::string("[\"a\"\0]", 6),
      "1e999",
      "-1e309",
      "1" + std::string(400, '0'),
      "\xEF\xBB\xBF{}",  // a byte-order mark the reader skips
      "\xEF\xBB{}",
      "// c\n{}",
  };
  for (const auto& t : texts) expect_agrees(t);
  // A number the pass leaves to the reader, which takes it.
  EXPECT_FALSE(surely_json(view("1.7e308")));
  EXPECT_EQ(json_failure(view("1.7e308")), std::nullopt);
}

TEST(JsonCheckTest, AgreesWithTheReaderOnMutatedTexts) {
  const std::string seeds[] = {
      R"({"cmd":"x","rows":[1,2.5,-3e4,true,false,null],"s":"\u00e9\uD83D\uDE00\n"})",
      "[[{\"a\":[]}],{},\"\xC3\xA9\xF0\x9F\x98\x80\",0.5e-3]",
  };
  const std::string alphabet =
      "{}[],:\"\\/ \t\n0123456789.-+eEtrufalsn\x01\x7f\x80\xBF\xC3\xED\xF0\xFF";
  std::mt19937 random(27);
  int vouched = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string t = seeds[round % 2];
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !t.empty(); ++e) {
      const std::size_t at = random() % t.size();
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0:
          t[at] = c;
          break;
        case 1:
          t.insert(t.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        default:
          t.erase(at, 1);
      }
    }
    expect_agrees(t);
    if (::testing::Test::HasFailure()) break;
    vouched += surely_json(view(t)) ? 1 : 0;
  }
  // Many edits leave a well-formed text; the pass must vouch for those, not only refuse.
  EXPECT_GT(vouched, 1000);
}

}  // namespace
}  // namespace qb::bridge
