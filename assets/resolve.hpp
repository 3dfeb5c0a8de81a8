#pragma once
// From a request path to a file of the bundle.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "assets/bundle.hpp"
#include "assets/texts.hpp"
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
[[nodiscard]] std::expected<ResolvedAsset, AssetNotFound> resolve_asset(
    const AssetBundle& bundle, std::string_view request_path);

// The same resolution with the reading left to the caller: `readable(key)` says
// whether a file can be had for the key. Gives the key that won and the decoded path.
struct ResolvedKey {
  std::string key;
  std::string path;
};
// The request path as resolution reads it: decoded, without its leading "/", and
// "index.html" for an empty one.
std::string decoded_request_path(std::string_view request_path);
template <class Readable>
[[nodiscard]] std::expected<ResolvedKey, AssetNotFound> resolve_key(std::string_view request_path,
                                                                    Readable&& readable) {
  std::string path = decoded_request_path(request_path);
  // Candidates are made only as they are needed: the first almost always decides.
  for (int step = 0; step < 4; ++step) {
    std::string key = normalize_asset_key(step == 0   ? path
                                          : step == 1 ? path + ".html"
                                          : step == 2 ? path + "/index.html"
                                                      : std::string("index.html"));
    if (readable(std::as_const(key))) return ResolvedKey{std::move(key), std::move(path)};
  }
  return std::unexpected(AssetNotFound{std::move(path)});
}

}  // namespace qb::assets
