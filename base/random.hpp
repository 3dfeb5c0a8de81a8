#pragma once
// The operating system's cryptographic random source.
#include <expected>
#include <span>
#include <string>

namespace qb {

// Fills `out` completely or reports why it could not.
[[nodiscard]] std::expected<void, std::string> os_random(std::span<std::uint8_t> out);

}  // namespace qb
