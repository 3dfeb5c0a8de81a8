#include "base/percent.hpp"

namespace qb {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

}  // namespace

Bytes percent_decode(std::string_view input) {
  Bytes out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size()) {
      int hi = hex_value(input[i + 1]);
      int lo = hex_value(input[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(static_cast<std::uint8_t>(input[i]));
  }
  return out;
}

// The decoder of the Encoding Standard: a byte that cannot continue the current
// sequence ends it with one U+FFFD and is then looked at afresh.
std::string utf8_lossy(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::uint8_t b = bytes[i];
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t needed = 0;
    std::uint8_t lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      needed = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      needed = 2;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      needed = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      append_replacement(out);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (std::size_t k = 0; k < needed; ++k, ++j) {
      if (j >= bytes.size() || bytes[j] < lower || bytes[j] > upper) {
        ok = false;
        break;
      }
      lower = 0x80;
      upper = 0xBF;
    }
    if (ok) {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), j - i);
    } else {
      append_replacement(out);
    }
    i = j;
  }
  return out;
}

std::string percent_decode_lossy(std::string_view input) { return utf8_lossy(percent_decode(input)); }

}  // namespace qb
