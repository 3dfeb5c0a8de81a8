// Content types: signatures first (except for .svg paths), then the suffix table.
#include "assets/content_type.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qb::assets {
namespace {

// Views the string's own bytes with their length, so the NULs inside the sv literals below are
// kept.
ByteView bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

using namespace std::string_view_literals;

TEST(SniffContentType, KnownSignatures) {
  // Each sample is only the opening bytes of a file, so a short prefix is enough where the
  // signature is short. HTML is recognised after leading whitespace and in upper case, and also
  // from a comment or an ordinary tag.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"sv, "image/png"},
      {"\x89PNG"sv, "image/png"},
      {"\xFF\xD8\xFF\xE0"sv, "image/jpeg"},
      {"GIF89a..."sv, "image/gif"},
      {"RIFF\x10\0\0\0WEBPVP8 "sv, "image/webp"},
      {"RIFF\x10\0\0\0WAVEfmt "sv, "audio/wav"},
      {"\0\0\1\0\1\0"sv, "image/vnd.microsoft.icon"},
      {"\0\0\0\x18"
       "ftypmp42"sv,
       "video/mp4"},
      {"\0\0\0\x1C"
       "ftypavif"sv,
       "image/avif"},
      {"wOF2\0\1"sv, "font/woff2"},
      {"PK\3\4\x14\0"sv, "application/zip"},
      {"\x1F\x8B\x08\0"sv, "application/gzip"},
      {"%PDF-1.7"sv, "application/pdf"},
      {"MZ\x90\0"sv, "application/vnd.microsoft.portable-executable"},
      {"\x7F"
       "ELF\2\1"sv,
       "application/x-executable"},
      {"#!/bin/sh\n"sv, "text/x-shellscript"},
      {"<?xml version=\"1.0\"?>"sv, "text/xml"},
      {"<!DOCTYPE html>"sv, "text/html"},
      {" \n\t<HTML lang=en>"sv, "text/html"},
      {"<!-- note -->"sv, "text/html"},
      {"<p>hello"sv, "text/html"},
  };
  for (const auto& [content, type] : cases) {
    const auto sniffed = sniff_content_type(bytes(content));
    ASSERT_TRUE(sniffed) << type;
    EXPECT_EQ(*sniffed, type);
  }
}

// Text with no leading signature yields no type, and so do cut-off signatures and tags that only
// begin like a known one. The caller then falls back to the suffix.
TEST(SniffContentType, TextThatAnnouncesNothing) {
  for (std::string_view text :
       {""sv, "{\"name\": 1}"sv, "[\n  {}\n]"sv, "// service worker\n"sv, "const x = 1;"sv,
        "# Windows installer\n"sv, "plain words"sv, "<htmlish>"sv, "<pre>"sv, "\x89PN"sv, "GIF8"sv,
        "RIFF\0\0\0\0WEBX"sv}) {
    EXPECT_FALSE(sniff_content_type(bytes(text))) << text;
  }
}

TEST(ContentType, SuffixTable) {
  // Only the listed lowercase suffixes map to a type. A name with no dot, like 'js', is looked up
  // whole, so it maps as the suffix would. A dot inside a folder name gives the file no suffix.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a.bin", "application/octet-stream"},
      {"a.css", "text/css"},
      {"a.less", "text/css"},
      {"a.sass", "text/css"},
      {"a.styl", "text/css"},
      {"a.csv", "text/csv"},
      {"a.html", "text/html"},
      {"a.ico", "image/vnd.microsoft.icon"},
      {"sw.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},
      {"a.rtf", "application/rtf"},
      {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},
      // Anything else, and case differences, fall to HTML.
      {"manifest.webmanifest", "text/html"},
      {"downloads/README.md", "text/html"},
      {"a.JS", "text/html"},
      {"js", "text/javascript"},
      {"noext", "text/html"},
      {"dir.d/file", "text/html"},
      {"a.", "text/html"},
      {"", "text/html"},
  };
  for (const auto& [path, type] : cases) {
    EXPECT_EQ(content_type_for_suffix(path), type) << path;
    // Text with no signature is typed by its suffix alone.
    EXPECT_EQ(content_type(path, bytes("{}")), type) << path;
  }
}

// A sniffed signature overrides the suffix for any path except one ending in .svg, which keeps
// image/svg+xml even with PNG bytes. An XML declaration inside a .json file gives text/xml.
TEST(ContentType, SignatureWinsOverSuffixExceptForSvg) {
  const auto png = bytes("\x89PNG\r\n\x1A\n"sv);
  EXPECT_EQ(content_type("favicon.ico", png), "image/png");
  EXPECT_EQ(content_type("sw.js", png), "image/png");
  EXPECT_EQ(content_type("a.svg", bytes("<?xml version=\"1.0\"?><svg/>")), "image/svg+xml");
  EXPECT_EQ(content_type("a.svg", png), "image/svg+xml");
  EXPECT_EQ(content_type("a.json", bytes("<?xml?>")), "text/xml");
}

}  // namespace
}  // namespace qb::assets
