#pragma once
// Z85, the ZeroMQ base-85 text encoding.
#include <expected>
#include <string>

#include "base/bytes.hpp"

namespace qb::z85 {

// Encodes data whose size is a multiple of 4; anything else is an error.
[[nodiscard]] std::expected<std::string, std::string> encode(ByteView data);

}  // namespace qb::z85
