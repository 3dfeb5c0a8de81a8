#pragma once
// The one way the program stops on an unrecoverable error: a short report with the
// message and where it happened, then immediate termination without clean-up.
#include <source_location>
#include <string_view>

namespace qb {

[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace qb
