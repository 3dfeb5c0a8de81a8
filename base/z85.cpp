/*
 * Encodes bytes as Z85 text: each four bytes, read as one big-endian 32-bit value, become five
 * characters from kAlphabet; input whose size is not a multiple of four gets only an error
 * message.
 */
#include "base/z85.hpp"

namespace qb::z85 {

namespace {
constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);
}  // namespace

std::expected<std::string, std::string> encode(ByteView data) {
  if (data.size() % 4 != 0) return std::unexpected("Z85 input length must be a multiple of 4");
  std::string out;
  out.reserve(data.size() / 4 * 5);
  for (std::size_t i = 0; i < data.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
                          (std::uint32_t{data[i + 2]} << 8) | std::uint32_t{data[i + 3]};
    char group[5];
    // Writing from the last slot down puts the most significant digit first; 85^5 exceeds 2^32, so
    // five digits always suffice, e.g. value 85 gives "00010".
    for (int k = 4; k >= 0; --k) {
      group[k] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

}  // namespace qb::z85
