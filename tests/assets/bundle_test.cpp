// The bundle table and its reader: exact keys, whole files, damaged streams.
#include "assets/bundle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "assets/resolve.hpp"

namespace qb::assets {
namespace {

// Finds an entry in the embedded table by exact key and throws if it is absent, so a fixture built
// from a missing key fails loudly.
const BundleEntry& entry(std::string_view key) {
  const auto entries = embedded_bundle().entries();
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const BundleEntry& e) { return e.key == key; });
  if (it == entries.end()) throw std::runtime_error("no entry " + std::string(key));
  return *it;
}

TEST(EmbeddedBundle, HoldsExactlyTheNinePublicFiles) {
  std::set<std::string> keys;
  for (const auto& e : embedded_bundle().entries()) keys.emplace(e.key);
  // Compared as sets, so the order of the table does not matter. Each key must then also read back
  // as non-empty content.
  EXPECT_EQ(keys, (std::set<std::string>{"/manifest.webmanifest", "/icons/icon-192.png",
                                         "/icons/maskable-512.png", "/icons/apple-touch-icon.png",
                                         "/sw.js", "/icons/icon-512.png", "/downloads/README.md",
                                         "/.well-known/assetlinks.json", "/favicon.ico"}));
  for (const auto& k : keys) {
    const auto content = embedded_bundle().read(k);
    ASSERT_TRUE(content) << k;
    EXPECT_FALSE(content->empty()) << k;
  }
}

TEST(EmbeddedBundle, TextFilesHaveTheirFixedSizes) {
  // Sizes a page can observe; the icons are drawn at build time and vary.
  const std::pair<const char*, std::size_t> cases[] = {
      {"/manifest.webmanifest", 1134},
      {"/sw.js", 5199},
      {"/.well-known/assetlinks.json", 310},
      {"/downloads/README.md", 877},
  };
  for (const auto& [key, size] : cases) {
    const auto content = embedded_bundle().read(key);
    ASSERT_TRUE(content) << key;
    // Each read decodes the stored stream, and the decoded byte count must equal the listed size.
    EXPECT_EQ(content->size(), size) << key;
  }
}

TEST(EmbeddedBundle, LooksUpByExactKeyOnly) {
  // Keys match byte for byte. There is no slash added or stripped, no case folding, no tolerance
  // of a trailing slash or space, no directory key and no index fallback.
  for (const char* key : {"", "/", "sw.js", "/SW.JS", "/sw.js/", "//sw.js", "/sw.js ", "/icons",
                          "/icons/", "/index.html"}) {
    EXPECT_FALSE(embedded_bundle().read(key)) << key;
  }
  // A key with an embedded NUL, built with an explicit length of 7, must not match the key it
  // starts with, so lookup does not stop at the NUL.
  EXPECT_FALSE(embedded_bundle().read(std::string_view("/sw.js\0", 7)));
}

// Changing the first read's buffer leaves the next read untouched, so each read returns its own
// decoded bytes.
TEST(EmbeddedBundle, ReadsAreIndependentCopies) {
  auto first = embedded_bundle().read("/sw.js");
  ASSERT_TRUE(first);
  (*first)[0] = '!';
  const auto second = embedded_bundle().read("/sw.js");
  ASSERT_TRUE(second);
  EXPECT_NE((*second)[0], '!');
}

// A bundle whose one file is a copy of a real stream, spoilt in a given way.
struct Damaged {
  // The spoilt bytes and the entry list are members so that the bundle built over them outlives
  // the constructor. The bundle starts empty and is reassigned once both are filled.
  std::vector<std::uint8_t> bytes;
  std::vector<BundleEntry> entries;
  AssetBundle bundle{{}};

  Damaged(std::string_view source_key, auto spoil) {
    const auto& source = entry(source_key).brotli;
    bytes.assign(source.begin(), source.end());
    spoil(bytes);
    entries = {{"/file", bytes}};
    bundle = AssetBundle(entries);
  }
};

TEST(DamagedStream, CountsAsAbsent) {
  using Spoil = void (*)(std::vector<std::uint8_t>&);
  // Each spoiling is applied to both sources. Cutting, emptying, appending bytes, changing the
  // first byte and setting all bits must each make read return nothing, never partial content.
  const std::pair<const char*, Spoil> cases[] = {
      {"truncated by one byte", [](auto& b) { b.pop_back(); }},
      {"cut in half", [](auto& b) { b.resize(b.size() / 2); }},
      {"empty", [](auto& b) { b.clear(); }},
      {"trailing bytes",
       [](auto& b) {
         b.insert(b.end(), {1, 2, 3});
       }},
      {"window-size header invalid", [](auto& b) { b[0] = 0x11; }},
      {"all bits set", [](auto& b) { std::fill(b.begin(), b.end(), 0xFF); }},
  };
  // sw.js is text that Brotli really compresses; icon-512 spans several 4 KiB
  // input steps.
  for (const char* key : {"/sw.js", "/icons/icon-512.png"}) {
    for (const auto& [what, spoil] : cases) {
      Damaged d(key, spoil);
      EXPECT_FALSE(d.bundle.read("/file")) << key << ": " << what;
    }
  }
}

TEST(DamagedStream, ResolutionEndsNotFound) {
  // Cutting ten bytes makes the only key unreadable. Resolution then reports the requested path
  // without its leading slash.
  Damaged d("/sw.js", [](auto& b) { b.resize(b.size() - 10); });
  const auto r = resolve_asset(d.bundle, "/file");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "asset not found: file");
}

TEST(EmbeddedBundle, KeptContentIsDecodedOnceAndMatchesRead) {
  const auto& bundle = embedded_bundle();
  // For each index, find gives back that index and content gives a buffer equal to read's. A
  // second call returns the same pointer, so an entry is decoded at most once. One past the end
  // gives null.
  for (std::size_t i = 0; i < bundle.entries().size(); ++i) {
    const std::string_view key = bundle.entries()[i].key;
    ASSERT_EQ(bundle.find(key), i);
    const Bytes* kept = bundle.content(i);
    ASSERT_NE(kept, nullptr) << key;
    EXPECT_EQ(*kept, bundle.read(key)) << key;
    EXPECT_EQ(bundle.content(i), kept) << key;
  }
  EXPECT_EQ(bundle.content(bundle.entries().size()), nullptr);
  EXPECT_FALSE(bundle.find("/missing"));
}

TEST(EmbeddedBundle, RecordsEachFilesDecodedSize) {
  for (const auto& e : embedded_bundle().entries()) {
    const auto content = embedded_bundle().read(e.key);
    ASSERT_TRUE(content) << e.key;
    EXPECT_EQ(e.size, content->size()) << e.key;
  }
}

// A sound stream that decodes to any size but the recorded one is refused, and
// decoding stops as soon as it runs past it.
TEST(DamagedStream, DecodedSizeMustBeTheRecordedOne) {
  const BundleEntry& sw = entry("/sw.js");
  // Tries zero, one below, one above, the unknown marker and the true size. Only the true size and
  // kUnknownSize decode, and content follows the same verdict as read.
  for (const std::size_t size : {std::size_t{0}, sw.size - 1, sw.size + 1, kUnknownSize, sw.size}) {
    const BundleEntry entries[] = {{"/file", sw.brotli, size}};
    const AssetBundle bundle(entries);
    const bool sound = size == sw.size || size == kUnknownSize;
    EXPECT_EQ(bundle.read("/file").has_value(), sound) << size;
    EXPECT_EQ(bundle.content(0) != nullptr, sound) << size;
  }
}

TEST(DamagedStream, IsNeverKept) {
  Damaged d("/sw.js", [](auto& b) { b.pop_back(); });
  // Asked twice, to show that a failed decode stays absent on the second call as well.
  EXPECT_EQ(d.bundle.content(0), nullptr);
  EXPECT_EQ(d.bundle.content(0), nullptr);
}

TEST(DamagedStream, UndamagedCopyStillReads) {
  // The fixture itself is sound: the same bytes unspoilt decode to the file.
  Damaged d("/icons/icon-512.png", [](auto&) {});
  EXPECT_EQ(d.bundle.read("/file"), embedded_bundle().read("/icons/icon-512.png"));
}

}  // namespace
}  // namespace qb::assets
