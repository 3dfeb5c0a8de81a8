/*
 * Encodes bytes as standard base64 with "=" padding and decodes it leniently. A 256-entry table
 * built at compile time maps each character to its digit or -1; decoding skips -1 characters,
 * stops at the first "=", and writes into a buffer sized up front and trimmed after.
 */
#include "shell/chromium/base64.hpp"

#include <array>

namespace qb::shell::chromium {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> make_table() {
  std::array<int, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
constexpr auto kTable = make_table();
}  // namespace

std::string base64_encode(ByteView data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    std::uint32_t n =
        (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One leftover byte gives two digits then "==", two give three digits then "=".
  if (std::size_t rest = data.size() - i; rest > 0) {
    std::uint32_t n = std::uint32_t{data[i]} << 16;
    if (rest == 2) n |= std::uint32_t{data[i + 1]} << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

int base64_digit(char c) {
  return kTable[static_cast<unsigned char>(c)];
}

Bytes base64_decode(std::string_view text) {
  Bytes out;
  base64_decode_append(text, out);
  return out;
}

void base64_decode_append(std::string_view text, Bytes& out) {
  // Written into place rather than appended byte by byte: bodies may be large.
  const std::size_t old = out.size();
  // Upper bound: three bytes per four characters, plus 3 for a trailing partial group.
  out.resize(old + text.size() / 4 * 3 + 3);
  std::uint8_t* w = out.data() + old;
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    const int v = kTable[static_cast<unsigned char>(c)];
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // Each full byte is emitted once 8 bits gather; "QUI=" yields 18 bits, so two bytes, "AB".
    if (bits >= 8) {
      bits -= 8;
      *w++ = static_cast<std::uint8_t>((acc >> bits) & 0xFF);
    }
  }
  // Trims the bound back to the bytes written.
  out.resize(static_cast<std::size_t>(w - out.data()));
}

}  // namespace qb::shell::chromium
