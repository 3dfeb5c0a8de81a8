#pragma once
// Every text of the local origin that reaches a page, in one place.
#include <string_view>

namespace qb::assets::texts {

// Body of the answer for a path that names no file; the path follows it.
inline constexpr std::string_view kAssetNotFound = "asset not found: ";

inline constexpr std::string_view kAllowOriginHeader = "Access-Control-Allow-Origin";
inline constexpr std::string_view kContentTypeHeader = "Content-Type";
inline constexpr std::string_view kErrorContentType = "text/plain";

// Origin of a webview that has none (a data: URL, or a URL without a host).
inline constexpr std::string_view kNullOrigin = "null";

// The local origin's host, and the form a request URL takes once the engine-side
// prefix ("http://kavri." or "https://kavri.") is rewritten.
inline constexpr std::string_view kCanonicalOrigin = "kavri://localhost";

// What an empty request path stands for.
inline constexpr std::string_view kIndexPath = "index.html";

}  // namespace qb::assets::texts
