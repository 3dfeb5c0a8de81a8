#pragma once
// Base64 as the DevTools protocol carries bodies.
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace qb::shell::chromium {

std::string base64_encode(ByteView data);
// The value of one digit of the alphabet, -1 for anything else ("=" included).
int base64_digit(char c);
// Skips anything outside the alphabet; stops at the first "=".
Bytes base64_decode(std::string_view text);
// The same, appended to `out`.
void base64_decode_append(std::string_view text, Bytes& out);

}  // namespace qb::shell::chromium
