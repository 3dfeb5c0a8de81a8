// From request paths to asset keys: normalisation and the four-candidate lookup.
#include "assets/resolve.hpp"

#include <gtest/gtest.h>

#include <string>

#include "assets/bundle.hpp"

namespace qb::assets {
namespace {

// The table fixes the normalisation rules. Backslashes become slashes, runs of slashes collapse,
// "." segments drop, a trailing slash goes and one leading slash is added. ".." stays literal, and
// drive or share prefixes keep their place without a leading slash.
TEST(NormalizeAssetKey, Table) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "/"},
      {"/", "/"},
      {"///", "/"},
      {".", "/"},
      {"./.", "/"},
      {"sw.js", "/sw.js"},
      {"/sw.js", "/sw.js"},
      {"sw.js/", "/sw.js"},
      {"icons//icon-192.png", "/icons/icon-192.png"},
      {"icons/./icon-192.png", "/icons/icon-192.png"},
      {"icons\\icon-192.png", "/icons/icon-192.png"},
      {"\\icons\\\\icon-192.png\\", "/icons/icon-192.png"},
      {"..", "/.."},
      {"icons/../sw.js", "/icons/../sw.js"},
      {"...", "/..."},
      {".well-known/assetlinks.json", "/.well-known/assetlinks.json"},
      // Drive and share prefixes stay in front, so they can never name a file.
      {"C:/sw.js", "C:/sw.js"},
      {"c:\\sw.js", "c:/sw.js"},
      {"C:", "C:"},
      {"//server/share/sw.js", "//server/share/sw.js"},
      {"\\\\server\\sw.js", "\\\\server/sw.js"},
      // A colon later on is just a character.
      {"a/C:/b", "/a/C:/b"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(normalize_asset_key(path), key) << path;
}

struct ResolveCase {
  std::string_view path;
  std::string_view key_or_error;  // the matched key, or the whole error text
};

// The rows require several things: the request is percent-decoded before normalising (%2F, %5C and
// %2E act as their characters), malformed escapes stay literal, matching is case-sensitive, ".."
// segments find nothing, and undecodable bytes appear as replacement bytes in the error text.
TEST(ResolveAsset, Table) {
  // For "///sw.js", one leading slash is stripped, which leaves "//sw.js"; that normalises as a
  // share prefix and misses. "//sw.js" instead leaves "/sw.js", which matches.
  const ResolveCase cases[] = {
      {"/sw.js", "/sw.js"},
      {"/sw.js/", "/sw.js"},
      {"//sw.js", "/sw.js"},
      {"/icons//icon-192.png", "/icons/icon-192.png"},
      {"/icons/./icon-192.png", "/icons/icon-192.png"},
      {"/icons\\icon-192.png", "/icons/icon-192.png"},
      {"/icons%5Cicon-192.png", "/icons/icon-192.png"},
      {"/icons%2Ficon-192.png", "/icons/icon-192.png"},
      {"/sw%2Ejs", "/sw.js"},
      {"/sw%2ejs", "/sw.js"},
      {"/.well-known/assetlinks.json", "/.well-known/assetlinks.json"},
      {"/favicon.ico", "/favicon.ico"},
      {"", "asset not found: index.html"},
      {"/", "asset not found: index.html"},
      {"//", "asset not found: "},  // one "/" goes as trailing, the other as leading
      {"/sw%2", "asset not found: sw%2"},
      {"/sw.j%", "asset not found: sw.j%"},
      {"/ICONS/icon-192.png", "asset not found: ICONS/icon-192.png"},
      {"/icons/../sw.js", "asset not found: icons/../sw.js"},
      {"/icons/%2E%2E/sw.js", "asset not found: icons/../sw.js"},
      {"/icons/", "asset not found: icons"},
      {"/manifest", "asset not found: manifest"},
      {"/sw", "asset not found: sw"},
      {"/sw.js//", "/sw.js"},
      {"/%FF", "asset not found: \xEF\xBF\xBD"},
      {"/sw.js%FF", "asset not found: sw.js\xEF\xBF\xBD"},
      {"/sw.js%00", std::string_view("asset not found: sw.js\0", 23)},
      {"/C:/sw.js", "asset not found: C:/sw.js"},
      {"///sw.js", "asset not found: //sw.js"},
  };
  for (const auto& c : cases) {
    const auto r = resolve_asset(embedded_bundle(), c.path);
    // Keys start with "/" and error texts with "asset", so the first character picks which
    // expectation applies.
    if (c.key_or_error.starts_with("/")) {
      ASSERT_TRUE(r) << c.path << " -> " << r.error().message();
      EXPECT_EQ(r->key, c.key_or_error) << c.path;
      // The returned content must be the same bytes that a direct read of the key gives.
      EXPECT_EQ(r->content, embedded_bundle().read(c.key_or_error)) << c.path;
    } else {
      ASSERT_FALSE(r) << c.path << " -> " << r->key;
      EXPECT_EQ(r.error().message(), c.key_or_error) << c.path;
    }
  }
}

TEST(ResolveAsset, KeepsTheDecodedPathForTheContentType) {
  const auto r = resolve_asset(embedded_bundle(), "/sw%2Ejs/");
  ASSERT_TRUE(r);
  // path holds the decoded request with its slashes trimmed, not the normalised key with its
  // leading slash.
  EXPECT_EQ(r->path, "sw.js");
}

TEST(ResolveAsset, TriesHtmlSuffixesAndTheIndexInOrder) {
  // The shipped bundle has no HTML, so these fallbacks show only with one that does.
  const auto file = embedded_bundle().entries()[0].brotli;  // any sound stream will do
  const BundleEntry entries[] = {
      {"/page.html", file},
      {"/dir/index.html", file},
      {"/index.html", file},
  };
  const AssetBundle bundle(entries);
  // "/page" gains ".html", "/dir" and "/dir/" find the directory index, and a path with no match
  // falls back to "/index.html".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/page", "/page.html"}, {"/dir", "/dir/index.html"},      {"/dir/", "/dir/index.html"},
      {"/", "/index.html"},    {"/nothing/here", "/index.html"},  // the index catches everything
  };
  for (const auto& [path, key] : cases) {
    const auto r = resolve_asset(bundle, path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->key, key) << path;
  }
}

}  // namespace
}  // namespace qb::assets
