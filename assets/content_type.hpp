#pragma once
// What a file of the local origin is served as.
#include <optional>
#include <string_view>

#include "base/bytes.hpp"

namespace qb::assets {

// The type the leading bytes announce (images, audio, video, fonts, archives,
// documents, executables, and HTML, XML and shell-script text), or nothing.
// Plain text, JSON and JavaScript announce nothing.
std::optional<std::string_view> sniff_content_type(ByteView content);

// The type for the text after the path's last "." (the whole path without one);
// "text/html" for anything the table does not know.
std::string_view content_type_for_suffix(std::string_view path);

// The leading bytes decide unless the path ends in ".svg" (SVG is XML text, and
// would sniff as the wrong type); then the suffix.
std::string_view content_type(std::string_view path, ByteView content);

}  // namespace qb::assets
