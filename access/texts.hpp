#pragma once
// The one text of the access check that a page can see.
#include <string_view>

namespace qb::access::text {

// "Command " + the command string + " not allowed by ACL"
inline constexpr std::string_view kRefusalPrefix = "Command ";
inline constexpr std::string_view kRefusalSuffix = " not allowed by ACL";

}  // namespace qb::access::text
