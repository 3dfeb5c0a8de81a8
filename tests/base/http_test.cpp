/*
 * Checks the HTTP helpers: Headers lookup, replacement and removal by case-insensitive name in
 * insertion order, the byte rules for header names and values, reason phrases, and MIME type
 * parsing with its canonical rewrite.
 */
#include "base/http.hpp"

#include <gtest/gtest.h>

namespace {

using qb::http::Headers;

TEST(Headers, LookupIgnoresCaseAndKeepsOrder) {
  Headers h;
  h.append("Content-Type", "a");
  h.append("X-One", "1");
  h.append("content-type", "b");
  // Lookup returns the first of the two matching names, so the result is "a" rather than "b".
  ASSERT_NE(h.find("CONTENT-TYPE"), nullptr);
  EXPECT_EQ(*h.find("CONTENT-TYPE"), "a");
  EXPECT_EQ(h.find("missing"), nullptr);

  // set replaces the first match in place, keeping its original spelling "Content-Type", and drops
  // the later duplicate, so three entries become two.
  h.set("Content-type", "c");
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].name, "Content-Type");
  EXPECT_EQ(h[0].value, "c");
  EXPECT_EQ(h[1].name, "X-One");

  // A name not already present is appended at the end.
  h.set("New", "n");
  EXPECT_EQ(h[2].name, "New");
  h.remove("x-one");
  EXPECT_FALSE(h.contains("X-One"));
}

TEST(Headers, ValueAndNameChecks) {
  EXPECT_TRUE(qb::http::is_valid_header_value(""));
  EXPECT_TRUE(qb::http::is_valid_header_value("text/plain;\tq=1 ~"));
  // CR, LF, DEL, bytes above 0x7F and NUL are refused, while tab and space pass.
  EXPECT_FALSE(qb::http::is_valid_header_value("a\nb"));
  EXPECT_FALSE(qb::http::is_valid_header_value("a\rb"));
  EXPECT_FALSE(qb::http::is_valid_header_value("\x7F"));
  EXPECT_FALSE(qb::http::is_valid_header_value("caf\xC3\xA9"));
  EXPECT_FALSE(qb::http::is_valid_header_value(std::string_view("\0", 1)));

  EXPECT_TRUE(qb::http::is_valid_header_name("Kavri-Invoke-Key"));
  EXPECT_FALSE(qb::http::is_valid_header_name(""));
  EXPECT_FALSE(qb::http::is_valid_header_name("Bad Name"));
  EXPECT_FALSE(qb::http::is_valid_header_name("a:b"));
}

TEST(ReasonPhrase, StandardPhrases) {
  EXPECT_EQ(qb::http::reason_phrase(200), "OK");
  EXPECT_EQ(qb::http::reason_phrase(405), "Method Not Allowed");
  EXPECT_EQ(qb::http::reason_phrase(500), "Internal Server Error");
  // A code without a known phrase gives an empty string rather than failing.
  EXPECT_EQ(qb::http::reason_phrase(299), "");
}

TEST(MimeType, Parses) {
  // Type, subtype and parameter names come out lowercased and whitespace around ";" is dropped.
  // The quoted value loses its quotes but keeps its semicolon.
  auto m = qb::http::parse_mime_type("Application/JSON; Charset=utf-8 ; q=\"a;b\"");
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->type, "application");
  EXPECT_EQ(m->subtype, "json");
  ASSERT_EQ(m->parameters.size(), 2u);
  EXPECT_EQ(m->parameters[0], (std::pair<std::string, std::string>{"charset", "utf-8"}));
  EXPECT_EQ(m->parameters[1].second, "a;b");

  EXPECT_EQ(qb::http::parse_mime_type("application/json; charset=utf-8")->to_string(),
            "application/json; charset=utf-8");
  EXPECT_EQ(qb::http::parse_mime_type("application/octet-stream")->to_string(),
            "application/octet-stream");
  // A trailing ";" with no parameter is accepted and disappears on output.
  EXPECT_EQ(qb::http::parse_mime_type("text/plain;")->to_string(), "text/plain");
}

TEST(MimeType, RejectsWhatDoesNotParse) {
  for (std::string_view bad :
       {"", "json", "/json", "application/", "a b/c", "text/plain; charset", "text/plain; =x",
        "text/plain; a=\"open", "text/plain; a=\"x\" y", "text/plain; a=b c"}) {
    EXPECT_FALSE(qb::http::parse_mime_type(bad).has_value()) << bad;
  }
}

}  // namespace
