#pragma once
// Text put into HTML the shell writes itself (its boot page, its stopped-responding
// page): the five characters that could end an element or an attribute are escaped.
#include <string>
#include <string_view>

namespace qb::html {

[[nodiscard]] std::string escape(std::string_view text);

}  // namespace qb::html
