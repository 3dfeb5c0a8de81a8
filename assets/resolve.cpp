/*
 * Turns request paths into keys of an AssetBundle and finds the matching file.
 * decoded_request_path cuts one trailing slash, percent-decodes and drops the leading "/".
 * normalize_asset_key rebuilds the path as "/"-led segments, accepting both slash kinds.
 * resolve_asset runs resolve_key's candidates against the bundle, keeping the bytes of the read
 * that succeeded so the winning file is read only once.
 */
#include "assets/resolve.hpp"

#include <optional>

#include "assets/texts.hpp"
#include "base/percent.hpp"

namespace qb::assets {

namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Length of a Windows drive ("C:") or network-share ("\\server", "//server")
// prefix at the start of `path`, or 0.
std::size_t root_prefix_length(std::string_view path) {
  // A drive counts even with nothing after the colon, so "C:x" gives 2 and "x" is then read as a
  // segment.
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') return 2;
  // A share needs exactly two separators and then a name: "//server/a" gives 8, while "///a" gives
  // 0 and its slashes are ordinary separators.
  if (path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) &&
      !is_separator(path[2])) {
    std::size_t end = 2;
    while (end < path.size() && !is_separator(path[end])) ++end;
    return end;
  }
  return 0;
}

}  // namespace

std::string normalize_asset_key(std::string_view path) {
  std::string key;
  key.reserve(path.size() + 1);
  const std::size_t prefix = root_prefix_length(path);
  if (prefix != 0) {
    key.append(path.substr(0, prefix));
    path.remove_prefix(prefix);
  }
  while (!path.empty()) {
    std::size_t end = 0;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string_view segment = path.substr(0, end);
    // The separator is consumed too unless the segment ran to the end; "a//b" yields "a", "" and
    // "b", and the empty one is dropped below.
    path.remove_prefix(end == path.size() ? end : end + 1);
    if (segment.empty() || segment == ".") continue;
    key += '/';
    key.append(segment);
  }
  // Example: "a/./b\\c" becomes "/a/b/c", while "" and "//" leave no segment and become "/".
  if (key.empty()) key = "/";
  return key;
}

std::string AssetNotFound::message() const {
  std::string text(texts::kAssetNotFound);
  text += path;
  return text;
}

std::string decoded_request_path(std::string_view request_path) {
  // Only one slash is cut, so "docs/" becomes "docs" and the ".html" and "/index.html" candidates
  // apply to it.
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode_lossy(request_path);
  // Decoding comes first, so an encoded "%2Fx" also loses its leading "/".
  if (path.empty()) {
    path = texts::kIndexPath;
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  return path;
}

std::expected<ResolvedAsset, AssetNotFound> resolve_asset(const AssetBundle& bundle,
                                                          std::string_view request_path) {
  std::optional<Bytes> content;
  // resolve_key stops at the first true return, so `content` still holds the bytes of the winning
  // key when the call returns.
  auto resolved = resolve_key(request_path, [&](const std::string& key) {
    content = bundle.read(key);
    return content.has_value();
  });
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  // `content` is set here because success means the last readable call returned true.
  return ResolvedAsset{std::move(*content), std::move(resolved->key), std::move(resolved->path)};
}

}  // namespace qb::assets
