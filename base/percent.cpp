/*
 * Decodes percent escapes into bytes or text and repairs invalid UTF-8. decode_into jumps between
 * "%" signs and copies each plain run before a valid escape in one insert. percent_decode_lossy
 * decodes into a string and pays for utf8_lossy only when a byte at 0x80 or above appears.
 */
#include "base/percent.hpp"

namespace qb {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_replacement(std::string& out) {
  out += "\xEF\xBF\xBD";
}

}  // namespace

namespace {

// Copies runs of plain bytes at once: request paths are mostly plain.
template <typename Out>
void decode_into(std::string_view input, Out& out) {
  out.reserve(input.size());
  std::size_t run = 0;
  for (std::size_t at = input.find('%'); at != std::string_view::npos;
       at = input.find('%', at + 1)) {
    // A "%" with fewer than two characters after it ends the scan, and the rest is copied as it
    // is: "a%4" stays "a%4".
    if (at + 2 >= input.size()) break;
    const int hi = hex_value(input[at + 1]);
    const int lo = hex_value(input[at + 2]);
    // A bad escape keeps its "%" and the search resumes one character on: "%%41" gives "%A".
    if (hi < 0 || lo < 0) continue;
    out.insert(out.end(), input.begin() + static_cast<std::ptrdiff_t>(run),
               input.begin() + static_cast<std::ptrdiff_t>(at));
    out.push_back(static_cast<typename Out::value_type>(hi * 16 + lo));
    run = at + 3;
    // Together with the loop's +1 this skips both digits; since the input is scanned rather than
    // the output, "%2541" gives "%41", not "A".
    at += 2;
  }
  out.insert(out.end(), input.begin() + static_cast<std::ptrdiff_t>(run), input.end());
}

}  // namespace

Bytes percent_decode(std::string_view input) {
  Bytes out;
  decode_into(input, out);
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
    // Leads C0, C1, F5 to FF and stray continuation bytes 80 to BF take the else branch and give
    // one U+FFFD each.
    if (b >= 0xC2 && b <= 0xDF) {
      needed = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      needed = 2;
      // These bounds narrow only the first continuation byte: E0 needs A0 or more and ED at most
      // 9F, F0 needs 90 or more and F4 at most 8F.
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
      // Later continuation bytes use the full 80..BF range.
      lower = 0x80;
      upper = 0xBF;
    }
    if (ok) {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), j - i);
    } else {
      append_replacement(out);
    }
    // On failure j stops at the offending byte, which is read again as a fresh start: E2 41 gives
    // U+FFFD then "A".
    i = j;
  }
  return out;
}

std::string percent_decode_lossy(std::string_view input) {
  std::string out;
  decode_into(input, out);
  for (const char c : out) {
    // Text that is pure ASCII after decoding is returned without a second pass.
    if (static_cast<unsigned char>(c) >= 0x80) return utf8_lossy(out);
  }
  return out;
}

}  // namespace qb
