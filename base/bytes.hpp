/*
 * Defines owned and borrowed byte buffers and two text conversions: to_bytes copies characters,
 * and as_text views the same bytes without copying.
 */
#pragma once
// Byte buffers shared by every folder.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline Bytes to_bytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}
inline std::string_view as_text(ByteView b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace qb
