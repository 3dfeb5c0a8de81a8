#pragma once
// From a request path to a file of the bundle.
#include <expected>
#include <string>
#include <string_view>

#include "assets/bundle.hpp"
#include "base/bytes.hpp"

namespace qb::assets {

// The asset key of a path: "/" and "\" both separate segments, empty and "."
// segments go, ".." stays literal (so it never climbs out of anything and simply
// matches no file). A leading drive ("C:") or share ("//server") prefix is kept
// in front of the key in place of the leading "/", so such keys match nothing.
std::string normalize_asset_key(std::string_view path);

struct ResolvedAsset {
  Bytes content;
  std::string key;   // the asset key that matched
  std::string path;  // the decoded request path the key was made from (for the content type)
};

struct AssetNotFound {
  std::string path;  // the decoded request path, without its leading "/"
  // "asset not found: " followed by the path.
  [[nodiscard]] std::string message() const;
};

// The file for a request path (percent-encoded, query and fragment already cut
// off). Tries the path, then with ".html", then with "/index.html", then
// "index.html"; the first file the bundle can read wins.
[[nodiscard]] std::expected<ResolvedAsset, AssetNotFound> resolve_asset(const AssetBundle& bundle,
                                                          std::string_view request_path);

}  // namespace qb::assets
