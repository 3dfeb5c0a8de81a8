// The WHATWG URL parser as one state machine over UTF-8 text.
//
// The input is first made valid UTF-8 (invalid sequences become U+FFFD, as the
// browser's own text decoding would do), so the machine can run over bytes: every
// decision it takes looks at ASCII only, and every non-ASCII byte is
// percent-encoded on its own, which gives exactly the UTF-8 percent-encoding of
// the code point it belongs to.
#include "base/url.hpp"

#include <ada/ada_idna.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "base/percent.hpp"

namespace qb::url {
namespace {

// ---------------------------------------------------------------------------
// Character classes and percent-encoding.

constexpr bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char to_lower(char c) {
  // Only A–Z are shifted; every other byte, including each byte of a multi-byte UTF-8 sequence,
  // passes through unchanged.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
// Callers check is_hex first; for any other character the result has no meaning.
constexpr int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Each set past C0Control grows out of a smaller one, as in_set builds them: SpecialQuery and Path
// both extend Query, and Userinfo extends Path.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

constexpr bool in_set(unsigned char b, EncodeSet set) {
  // Every byte outside printable ASCII is in every set, so each byte of a multi-byte character is
  // escaped on its own.
  if (b < 0x20 || b > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::Query:
      return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    case EncodeSet::SpecialQuery:
      return in_set(b, EncodeSet::Query) || b == '\'';
    case EncodeSet::Path:
      return in_set(b, EncodeSet::Query) || b == '?' || b == '`' || b == '{' || b == '}';
    case EncodeSet::Userinfo:
      // The range '[' to '^' takes in '[', '\\', ']' and '^'.
      return in_set(b, EncodeSet::Path) || b == '/' || b == ':' || b == ';' || b == '=' ||
             b == '@' || (b >= '[' && b <= '^') || b == '|';
  }
  // Only reached with a value outside the enum; escaping is then the default.
  return true;
}

// Works one byte at a time. Examples: 'é' arrives as the bytes C3 A9 and becomes "%C3%A9" over two
// calls, and a space in the Path set becomes "%20".
void append_encoded(std::string& out, char c, EncodeSet set) {
  const auto b = static_cast<unsigned char>(c);
  if (!in_set(b, set)) {
    out.push_back(c);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  // The high nibble comes first, then the low nibble, both as upper-case hex.
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 0xF]);
}

// ---------------------------------------------------------------------------
// UTF-8 in and out.

void append_utf8(std::string& out, char32_t cp) {
  // The length is picked from the code point's range. Example: U+00E9 gives 0xC0|(0xE9>>6) = 0xC3,
  // then 0x80|(0xE9&0x3F) = 0xA9. The code points come from decode_utf8, so they never exceed
  // U+10FFFF.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes UTF-8, replacing each maximal invalid subsequence with U+FFFD (the
// Encoding Standard's decoder, which also rejects surrogates and overlong forms).
std::u32string decode_utf8(std::string_view in) {
  std::u32string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b0 = static_cast<unsigned char>(in[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    // The lo/hi pair bounds only the first continuation byte. E0 needs A0 or more (no overlong
    // 3-byte forms), ED stops at 9F (no surrogates), F0 needs 90 or more (no overlong 4-byte
    // forms), and F4 stops at 8F (nothing above U+10FFFF).
    std::size_t need = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      // Bytes 80–C1 and F5–FF can never begin a sequence. Each one becomes a U+FFFD of its own.
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    ++i;
    bool ok = true;
    for (std::size_t k = 0; k < need; ++k) {
      if (i >= in.size()) {
        ok = false;
        break;
      }
      const auto b = static_cast<unsigned char>(in[i]);
      // On a bad continuation byte, i is not advanced, so that byte is read again as the start of
      // the next sequence. Example: E2 82 41 gives U+FFFD and then 'A'.
      if (b < lo || b > hi) {
        ok = false;
        break;
      }
      // Every continuation byte after the first takes the full 80–BF range.
      lo = 0x80;
      hi = 0xBF;
      cp = (cp << 6) | (b & 0x3F);
      ++i;
    }
    out.push_back(ok ? cp : char32_t{0xFFFD});
  }
  return out;
}

// Pure ASCII takes the fast path. Otherwise the text counts as valid only when decoding it and
// encoding it again give back exactly the same bytes.
bool is_valid_utf8(std::string_view in) {
  if (std::all_of(in.begin(), in.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return true;
  const auto decoded = decode_utf8(in);
  std::string again;
  again.reserve(in.size());
  for (char32_t cp : decoded) append_utf8(again, cp);
  return again == in;
}

// ---------------------------------------------------------------------------
// Domain to ASCII: UTS #46 processing with the options the URL standard gives it
// (non-transitional; CheckBidi and CheckJoiners on; CheckHyphens, UseSTD3ASCIIRules
// and VerifyDnsLength off), by the IDNA part of the ada URL library, whose tables
// follow Unicode's.

bool is_forbidden_host(char c) {
  // These characters are refused in any host, opaque or special.
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain(char c) {
  const auto b = static_cast<unsigned char>(c);
  // Domains also refuse every C0 control, '%' and DEL, on top of the host set.
  return is_forbidden_host(c) || b <= 0x1F || c == '%' || b == 0x7F;
}

// Whether the domain needs the tables at all. An ASCII domain none of whose labels
// starts with "xn--" only needs lower-casing: every ASCII code point is valid or
// maps to its lower case, and no label of it is decoded. That is the address
// nearly every page is served from, and the Origin header of every invocation.
bool needs_idna(std::string_view domain) {
  // Examples: "Example.COM" gives false and is only lower-cased, while "a.XN--abc" gives true. The
  // size check keeps the four-byte look-ahead inside the string, and only 'x' and 'n' are compared
  // without regard to case.
  for (std::size_t i = 0; i < domain.size(); ++i) {
    if (static_cast<unsigned char>(domain[i]) >= 0x80) return true;
    if ((i == 0 || domain[i - 1] == '.') && domain.size() - i >= 4 && to_lower(domain[i]) == 'x' &&
        to_lower(domain[i + 1]) == 'n' && domain[i + 2] == '-' && domain[i + 3] == '-')
      return true;
  }
  return false;
}

// A punycode label must stand for something beyond ASCII: "xn--abc-" would otherwise
// be a second name that reads back as "abc". Current UTS #46 refuses such a label;
// ada 2.7 still lets it through.
bool has_ascii_only_punycode_label(std::string_view ascii) {
  std::size_t start = 0;
  // Using <= lets an empty last label after a trailing dot be visited too. Once the last label is
  // done, start becomes size + 1 and the loop ends.
  while (start <= ascii.size()) {
    std::size_t end = ascii.find('.', start);
    if (end == std::string_view::npos) end = ascii.size();
    const std::string_view label = ascii.substr(start, end - start);
    if (label.starts_with("xn--")) {
      std::u32string decoded;
      // A label whose punycode cannot be decoded is refused as well, just like one that decodes to
      // ASCII only.
      if (!ada::idna::punycode_to_utf32(label.substr(4), decoded) ||
          std::all_of(decoded.begin(), decoded.end(), [](char32_t c) { return c < 0x80; }))
        return true;
    }
    start = end + 1;
  }
  return false;
}

// The domain is either lower-cased on the fast path or sent through the library. After that, the
// emptiness and forbidden-character checks run on the result, so a character the mapping itself
// produces is caught too.
[[nodiscard]] std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain) {
  std::string ascii;
  if (!needs_idna(domain)) {
    ascii.reserve(domain.size());
    for (char c : domain) ascii.push_back(to_lower(c));
  } else {
    // The empty text is the library's way of saying the domain is not valid.
    ascii = ada::idna::to_ascii(domain);
    if (ascii.empty() || has_ascii_only_punycode_label(ascii))
      return std::unexpected(ParseError{"invalid internationalised domain"});
  }
  // On the fast path this is how an empty domain is refused.
  if (ascii.empty()) return std::unexpected(ParseError{"empty host"});
  if (std::any_of(ascii.begin(), ascii.end(), is_forbidden_domain))
    return std::unexpected(ParseError{"forbidden domain code point"});
  return ascii;
}

// ---------------------------------------------------------------------------
// IPv4 and IPv6.

// The value of one dotted part; values too large for any address saturate, as
// only "fits" or "does not fit" matters to the callers.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  // "0x" or "0X" selects hex and any other leading '0' before more digits selects octal. Examples:
  // "0x7f" gives 127, "010" gives 8, and "09" fails because 9 is not octal. A bare "0x" leaves no
  // digits and gives 0, while "0" on its own is decimal 0.
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    unsigned d;
    if (radix == 16 && is_hex(c))
      d = static_cast<unsigned>(hex_value(c));
    else if (radix == 10 && is_digit(c))
      d = static_cast<unsigned>(c - '0');
    else if (radix == 8 && c >= '0' && c <= '7')
      d = static_cast<unsigned>(c - '0');
    else
      return std::nullopt;
    value = value * radix + d;
    // The clamp keeps long digit runs from overflowing 64 bits. 2^40 is above both 255 and 2^32,
    // so every range check further on still refuses it.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return value;
}

// The result always holds at least one part. Examples: "" gives one empty part, "a..b" gives "a",
// "" and "b", and "1.2." gives "1", "2" and "".
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view s) {
  auto parts = split_dots(s);
  // One trailing empty label is ignored, so "1.2.3.4." is judged by "4". A lone empty text gives
  // false. back() is valid here because split_dots never returns an empty list.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  // An all-digit label counts even when parse_ipv4_number would refuse it. So the host "09" is
  // sent to parse_ipv4 and fails there, rather than becoming a domain.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

// The last number fills every byte left over. Examples: "192.168.1" gives 192<<24 + 168<<16 + 1,
// which is 192.168.0.1. "0x7f.1" gives 127.0.0.1. The single number "3232235777" gives
// 192.168.1.1.
[[nodiscard]] std::expected<std::uint32_t, ParseError> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  // Only a trailing empty part is dropped. An empty part anywhere else fails in parse_ipv4_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected(ParseError{"IPv4 address with too many parts"});
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) return std::unexpected(ParseError{"invalid IPv4 address part"});
    numbers.push_back(*n);
  }
  // Every part before the last must fit one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::unexpected(ParseError{"IPv4 address part out of range"});
  const std::uint64_t last = numbers.back();
  // There are 1 to 4 numbers here, so the limit runs from 2^32 for one number down to 256 for
  // four.
  if (last >= (std::uint64_t{1} << (8 * (5 - numbers.size()))))
    return std::unexpected(ParseError{"IPv4 address out of range"});
  std::uint64_t ipv4 = last;
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

// piece is the next 16-bit slot to fill. compress records the slot where "::" appeared, and the
// pieces written after it are moved to the end once parsing is done.
[[nodiscard]] std::expected<std::array<std::uint16_t, 8>, ParseError> parse_ipv6(
    std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
  const auto fail = [](const char* why) { return std::unexpected(ParseError{why}); };
  // A leading "::" takes up slot 0 and marks compression at slot 1. A single leading colon is
  // refused.
  if (p < in.size() && in[p] == ':') {
    if (at(p + 1) != ':') return fail("IPv6 address starts with a single colon");
    p += 2;
    ++piece;
    compress = piece;
  }
  while (p < in.size()) {
    if (piece == 8) return fail("IPv6 address with too many pieces");
    // A colon seen at the top of the loop means the one before it was already consumed, so this is
    // the second colon of "::".
    if (in[p] == ':') {
      if (compress) return fail("IPv6 address with more than one compression");
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0, length = 0;
    // At most four hex digits are read. A fifth hex digit is then refused as an invalid character.
    while (length < 4 && p < in.size() && is_hex(in[p])) {
      value = value * 16 + static_cast<unsigned>(hex_value(in[p]));
      ++p;
      ++length;
    }
    if (p < in.size() && in[p] == '.') {
      if (length == 0) return fail("IPv4 part of an IPv6 address is empty");
      // The digits just read are given back so they can be read again as a decimal dotted part.
      p -= length;
      // The dotted part needs two free slots, so it must begin at slot 6 or earlier.
      if (piece > 6) return fail("IPv4 part of an IPv6 address comes too late");
      unsigned numbers_seen = 0;
      while (p < in.size()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (in[p] == '.' && numbers_seen < 4)
            ++p;
          else
            return fail("invalid IPv4 part of an IPv6 address");
        }
        if (p >= in.size() || !is_digit(in[p])) return fail("invalid IPv4 part of an IPv6 address");
        while (p < in.size() && is_digit(in[p])) {
          const auto number = static_cast<unsigned>(in[p] - '0');
          if (!ipv4_piece)
            ipv4_piece = number;
          else if (*ipv4_piece == 0)
            return fail("IPv4 part of an IPv6 address has a leading zero");
          else
            ipv4_piece = *ipv4_piece * 10 + number;
          if (*ipv4_piece > 255) return fail("IPv4 part of an IPv6 address out of range");
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail("IPv4 part of an IPv6 address is too short");
      break;
    }
    if (p < in.size() && in[p] == ':') {
      ++p;
      // A lone colon at the very end is refused. The empty pieces of "::" are already handled at
      // the top of the loop.
      if (p >= in.size()) return fail("IPv6 address ends with a colon");
    } else if (p < in.size()) {
      return fail("invalid character in an IPv6 address");
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Example: "1::2" leaves 1,0,2 in the first three slots, with piece 3 and compress 2. The
    // single swap then moves slot 2 to slot 7, which gives 1:0:0:0:0:0:0:2.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail("IPv6 address with too few pieces");
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is compressed.
  std::optional<std::size_t> compress;
  // best starts at 1, so a single zero piece is never compressed. The strict > keeps the first of
  // several equal runs.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out;
  bool ignore0 = false;
  static constexpr char kHex[] = "0123456789abcdef";
  // Example: 1,0,0,0,0,0,0,2 gives "1:", then ":" at slot 1, then the zeros are skipped, then "2",
  // which reads "1::2". Compression at slot 0 writes "::" so the output begins correctly, and a
  // run that reaches the end leaves "1::".
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (a[i] >> shift) & 0xF;
      // Leading zero nibbles are dropped. The shift == 0 test still writes a single "0" for a zero
      // piece.
      if (nibble != 0 || started || shift == 0) {
        out.push_back(kHex[nibble]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  return out;
}

// ---------------------------------------------------------------------------
// Host parsing.

[[nodiscard]] std::expected<Host, ParseError> parse_opaque_host(std::string_view in) {
  Host host;
  host.kind = HostKind::Opaque;
  for (char c : in) {
    if (is_forbidden_host(c)) return std::unexpected(ParseError{"forbidden host code point"});
    // The C0Control set keeps printable ASCII, '%' included, as written, and escapes controls and
    // non-ASCII bytes.
    append_encoded(host.domain, c, EncodeSet::C0Control);
  }
  // An opaque host with no text at all is recorded as Empty, not as Opaque.
  if (host.domain.empty()) host.kind = HostKind::Empty;
  return host;
}

[[nodiscard]] std::expected<Host, ParseError> parse_host(std::string_view in, bool not_special) {
  if (!in.empty() && in.front() == '[') {
    if (in.back() != ']' || in.size() < 2)
      return std::unexpected(ParseError{"unclosed IPv6 address"});
    auto pieces = parse_ipv6(in.substr(1, in.size() - 2));
    if (!pieces) return std::unexpected(pieces.error());
    Host host;
    host.kind = HostKind::IPv6;
    host.ipv6 = *pieces;
    return host;
  }
  if (not_special) return parse_opaque_host(in);
  auto ascii = domain_to_ascii(as_text(percent_decode(in)));
  if (!ascii) return std::unexpected(ascii.error());
  Host host;
  if (ends_in_a_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return std::unexpected(v4.error());
    host.kind = HostKind::IPv4;
    host.ipv4 = *v4;
    return host;
  }
  host.kind = HostKind::Domain;
  host.domain = std::move(*ascii);
  return host;
}

// ---------------------------------------------------------------------------
// Path helpers.

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

// A drive letter must be followed by the end or by '/', '\\', '?' or '#'. So "c:/x" matches and
// "c:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool equals_ci(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return to_lower(x) == to_lower(y);
         });
}

bool is_single_dot(std::string_view s) {
  // The escaped dot is matched without regard to case, so "%2E" counts too.
  return s == "." || equals_ci(s, "%2e");
}

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ci(s, ".%2e") || equals_ci(s, "%2e.") || equals_ci(s, "%2e%2e");
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0]))
    return;
  if (!url.path.empty()) url.path.pop_back();
}

// Leading and trailing C0 controls and spaces go, tabs and newlines anywhere go.
std::string clean_input(std::string_view in) {
  while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20) in.remove_prefix(1);
  while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20) in.remove_suffix(1);
  std::string out;
  out.reserve(in.size());
  for (char c : in)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  // Invalid UTF-8 is rebuilt with U+FFFD in place of each bad part, so later stages only ever see
  // valid UTF-8.
  if (!is_valid_utf8(out)) {
    std::string fixed;
    for (char32_t cp : decode_utf8(out)) append_utf8(fixed, cp);
    return fixed;
  }
  return out;
}

// One state for each step of the parse. run_parser moves between them and may read the same code
// point again in a new state.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

std::expected<Url, ParseError> fail(const char* why) {
  return std::unexpected(ParseError{why});
}

// p is advanced by the loop. Writing --p reads the current code point again in the new state, and
// p = -1 starts over from the beginning. buffer collects the scheme, authority, host, port or path
// segment currently being read, and the three flags belong to the authority and host states.
[[nodiscard]] std::expected<Url, ParseError> run_parser(const std::string& in, const Url* base) {
  Url url;
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  constexpr char kEof = '\0';
  // The signed type lets p be set to -1 and moved back without wrapping.
  const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(in.size());
  // `remaining(p)` is the text after the code point at p.
  const auto remaining = [&](std::ptrdiff_t p) -> std::string_view {
    return p + 1 < size ? std::string_view(in).substr(static_cast<std::size_t>(p + 1))
                        : std::string_view{};
  };
  // Unlike remaining, this view includes the code point at p.
  const auto from = [&](std::ptrdiff_t p) -> std::string_view {
    return p < size ? std::string_view(in).substr(static_cast<std::size_t>(p)) : std::string_view{};
  };

  // Whether the scheme is special, kept in step with every change of the scheme.
  bool special = false;
  const auto set_scheme = [&](std::string scheme) {
    url.scheme = std::move(scheme);
    // Both end_of_authority and the Path state read special, so it has to change in the same step
    // as the scheme.
    special = url.is_special();
  };

  // There is one last pass with eof set, so each state can finish what it holds.
  for (std::ptrdiff_t p = 0;; ++p) {
    const bool eof = p >= size;
    // A NUL byte in the input is a real code point, distinct from the end.
    const char c = eof ? kEof : in[static_cast<std::size_t>(p)];
    // In special schemes a backslash ends the authority just as '/' does.
    const bool end_of_authority = eof || c == '/' || c == '?' || c == '#' || (special && c == '\\');

    switch (state) {
      case State::SchemeStart:
        if (!eof && is_alpha(c)) {
          buffer.push_back(to_lower(c));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;

      case State::Scheme:
        if (!eof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
          buffer.push_back(to_lower(c));
        } else if (!eof && c == ':') {
          set_scheme(std::move(buffer));
          buffer.clear();
          if (url.scheme == "file") {
            state = State::File;
          } else if (special && base && base->scheme == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining(p).starts_with('/')) {
            state = State::PathOrAuthority;
            ++p;
          } else {
            // Example: "mailto:x" gets the opaque path "x".
            url.opaque_path = std::string();
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          url.scheme.clear();
          state = State::NoScheme;
          // p is set to -1 so the next ++p starts again at 0 in NoScheme, and the whole input is
          // read again as a relative reference.
          p = -1;
        }
        break;

      case State::NoScheme:
        // A base with an opaque path accepts only a fragment. Example: "#x" against "mailto:a"
        // gives "mailto:a#x".
        if (!base || (base->has_opaque_path() && (eof || c != '#')))
          return fail("relative URL without a usable base");
        if (base->has_opaque_path()) {
          set_scheme(base->scheme);
          url.opaque_path = base->opaque_path;
          url.query = base->query;
          url.fragment = std::string();
          state = State::Fragment;
        } else if (base->scheme != "file") {
          state = State::Relative;
          --p;
        } else {
          state = State::File;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (!eof && c == '/' && remaining(p).starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (!eof && c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        // At eof, meaning the input was empty, everything in the base is copied, including its
        // query but not its fragment.
        set_scheme(base->scheme);
        if (!eof && (c == '/' || (special && c == '\\'))) {
          state = State::RelativeSlash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (!eof && c == '?') {
            url.query = std::string();
            state = State::Query;
          } else if (!eof && c == '#') {
            url.fragment = std::string();
            state = State::Fragment;
          } else if (!eof) {
            url.query.reset();
            shorten_path(url);
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        if (special && !eof && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (!eof && c == '/') {
          state = State::Authority;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        if (!eof && c == '/' && remaining(p).starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::SpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (eof || (c != '/' && c != '\\')) {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        if (!eof && c == '@') {
          // A second '@' shows the earlier text was credentials too. Example: "a@b@host" gives the
          // username "a%40b".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            // Only the first ':' splits the username from the password. Any later colon is escaped
            // into the password.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, b,
                           EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (end_of_authority) {
          if (at_sign_seen && buffer.empty()) return fail("credentials without a host");
          // Moves p back to the first buffered character, once the loop's ++p is counted, so the
          // Host state reads the text after the last '@' again.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(c);
        }
        break;

      case State::Host:
        // A colon inside brackets belongs to an IPv6 literal.
        if (!eof && c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("port without a host");
          auto host = parse_host(buffer, !special);
          if (!host) return std::unexpected(host.error());
          url.host = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (end_of_authority) {
          --p;
          // For special schemes an empty host is refused. A non-special empty host becomes
          // HostKind::Empty.
          if (special && buffer.empty()) return fail("missing host");
          auto host = parse_host(buffer, !special);
          if (!host) return std::unexpected(host.error());
          url.host = std::move(*host);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;

      case State::Port:
        if (!eof && is_digit(c)) {
          buffer.push_back(c);
        } else if (end_of_authority) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // The check runs on each digit, so a long digit run stops before it can overflow.
              if (port > 65535) return fail("port out of range");
            }
            const auto dflt = default_port(url.scheme);
            if (dflt && *dflt == port)
              url.port.reset();
            else
              url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return fail("invalid port");
        }
        break;

      case State::File:
        set_scheme("file");
        url.host = Host{};
        if (!eof && (c == '/' || c == '\\')) {
          state = State::FileSlash;
        } else if (base && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (!eof && c == '?') {
            url.query = std::string();
            state = State::Query;
          } else if (!eof && c == '#') {
            url.fragment = std::string();
            state = State::Fragment;
          } else if (!eof) {
            url.query.reset();
            if (!starts_with_windows_drive_letter(from(p)))
              shorten_path(url);
            else
              url.path.clear();
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (!eof && (c == '/' || c == '\\')) {
          state = State::FileHost;
        } else {
          if (base && base->scheme == "file") {
            url.host = base->host;
            if (!starts_with_windows_drive_letter(from(p)) && !base->path.empty() &&
                is_normalized_windows_drive_letter(base->path[0]))
              url.path.push_back(base->path[0]);
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (eof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // The drive letter stays in the buffer and becomes the first path segment.
            state = State::Path;
          } else if (buffer.empty()) {
            url.host = Host{};
            state = State::PathStart;
          } else {
            auto host = parse_host(buffer, !special);
            if (!host) return std::unexpected(host.error());
            // "localhost" is stored as an empty host for file URLs.
            if (host->kind == HostKind::Domain && host->domain == "localhost") host = Host{};
            url.host = std::move(*host);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::PathStart:
        if (special) {
          state = State::Path;
          // A special path always begins with one segment. A leading slash or backslash is
          // consumed here rather than read again.
          if (eof || (c != '/' && c != '\\')) --p;
        } else if (!eof && c == '?') {
          url.query = std::string();
          state = State::Query;
        } else if (!eof && c == '#') {
          url.fragment = std::string();
          state = State::Fragment;
        } else if (!eof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path: {
        const bool slash = !eof && (c == '/' || (special && c == '\\'));
        if (eof || slash || c == '?' || c == '#') {
          // Example: "/a/./b/../c" gives ["a","c"]. A ".." or "." at the end adds an empty
          // segment, so "/a/b/.." gives "/a/".
          if (is_double_dot(buffer)) {
            shorten_path(url);
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer))
              buffer[1] = ':';
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (!eof && c == '?') {
            url.query = std::string();
            state = State::Query;
          } else if (!eof && c == '#') {
            url.fragment = std::string();
            state = State::Fragment;
          }
        } else {
          append_encoded(buffer, c, EncodeSet::Path);
        }
        break;
      }

      case State::OpaquePath:
        if (!eof && c == '?') {
          url.query = std::string();
          state = State::Query;
        } else if (!eof && c == '#') {
          url.fragment = std::string();
          state = State::Fragment;
        } else if (!eof && c == ' ') {
          // A space just before the query or fragment would be lost by anyone who
          // trims the path, so that one is encoded.
          const auto rest = remaining(p);
          if (rest.starts_with('?') || rest.starts_with('#'))
            *url.opaque_path += "%20";
          else
            url.opaque_path->push_back(' ');
        } else if (!eof) {
          append_encoded(*url.opaque_path, c, EncodeSet::C0Control);
        }
        break;

      case State::Query:
        if (!eof && c == '#') {
          url.fragment = std::string();
          state = State::Fragment;
        } else if (!eof) {
          // Special schemes also escape '\''.
          append_encoded(*url.query, c, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        }
        break;

      case State::Fragment:
        if (!eof) append_encoded(*url.fragment, c, EncodeSet::Fragment);
        break;
    }
    // The loop stops only when this eof pass did not move p back. A state that rewound at eof gets
    // one more eof pass in its new state.
    if (eof && p >= size) break;
  }
  return url;
}

}  // namespace

// A scheme with no entry here, file included, has no default port.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::expected<Url, ParseError> parse(std::string_view input, const Url* base) {
  return run_parser(clean_input(input), base);
}

// The base is parsed on its own first, and its error is returned if it fails.
std::expected<Url, ParseError> parse(std::string_view input, std::string_view base) {
  auto b = parse(base, nullptr);
  if (!b) return std::unexpected(b.error());
  return parse(input, &*b);
}

bool Url::is_special() const {
  return is_special_scheme(scheme);
}

std::string Host::serialize() const {
  switch (kind) {
    case HostKind::Domain:
    case HostKind::Opaque:
      return domain;
    case HostKind::IPv4:
      return std::to_string(ipv4 >> 24) + "." + std::to_string((ipv4 >> 16) & 0xFF) + "." +
             std::to_string((ipv4 >> 8) & 0xFF) + "." + std::to_string(ipv4 & 0xFF);
    case HostKind::IPv6:
      return "[" + serialize_ipv6(ipv6) + "]";
    case HostKind::Empty:
      return {};
  }
  return {};
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    // Credentials are written only when one of them is non-empty, so an empty pair leaves no stray
    // "@".
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host->serialize();
    if (port) out += ":" + std::to_string(*port);
  } else if (!has_opaque_path() && path.size() > 1 && path[0].empty()) {
    // Without this, a path starting with an empty segment would read back as a host.
    out += "/.";
  }
  // Example: a URL without a host and with the path ["","x"] serialises as "scheme:/.//x", so
  // reading it back gives the same path.
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob URL carries the origin of the URL it was made from, when that is http(s).
    auto inner = parse(pathname());
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
      scheme == "ftp") {
    std::string out = scheme + "://" + hostname();
    if (port) out += ":" + std::to_string(*port);
    return out;
  }
  // File URLs and every other scheme not handled above have an opaque origin.
  return "null";
}

std::string Url::protocol() const {
  return scheme + ":";
}

std::string Url::host_string() const {
  if (!host) return {};
  std::string out = host->serialize();
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::string Url::hostname() const {
  return host ? host->serialize() : std::string();
}

std::string Url::port_string() const {
  return port ? std::to_string(*port) : std::string();
}

// Example: ["a","b"] gives "/a/b", and an empty path gives an empty string.
std::string Url::pathname() const {
  if (opaque_path) return *opaque_path;
  std::string out;
  for (const auto& segment : path) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string Url::search() const {
  // A query that is present but empty gives "", even though href still writes a lone "?".
  return query && !query->empty() ? "?" + *query : std::string();
}

std::string Url::hash() const {
  // Like search: an empty fragment gives "", while href still writes "#".
  return fragment && !fragment->empty() ? "#" + *fragment : std::string();
}

}  // namespace qb::url
