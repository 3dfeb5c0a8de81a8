#pragma once
// Percent-decoding and lossy UTF-8 reading, as URLs and request paths need them.
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace qb {

// Every "%" followed by two hex digits becomes that byte; any other "%" stays as it is.
Bytes percent_decode(std::string_view input);

// The bytes read as UTF-8, each maximal invalid subsequence replaced by U+FFFD
// (the WHATWG "UTF-8 decode without BOM" replacement rule).
std::string utf8_lossy(ByteView bytes);
inline std::string utf8_lossy(std::string_view s) {
  return utf8_lossy(ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// percent_decode then utf8_lossy.
std::string percent_decode_lossy(std::string_view input);

}  // namespace qb
