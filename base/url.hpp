#pragma once
// URLs as the WHATWG URL Standard defines them: parsing (absolute, or relative to a
// base), serialisation of href and origin, and the parts pages and the shell compare.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::url {

enum class HostKind { Domain, IPv4, IPv6, Opaque, Empty };

struct Host {
  HostKind kind = HostKind::Empty;
  std::string domain;                   // Domain / Opaque: the serialised text
  std::uint32_t ipv4 = 0;               // IPv4
  std::array<std::uint16_t, 8> ipv6{};  // IPv6 pieces

  // Domain and opaque text as they are, IPv4 dotted, IPv6 in brackets, "" for Empty.
  [[nodiscard]] std::string serialize() const;
  friend bool operator==(const Host&, const Host&) = default;
};

struct ParseError {
  std::string message;  // a short reason, for diagnostics only
};

class Url {
 public:
  // Components as the standard stores them.
  std::string scheme;  // lower case, no ":"
  std::string username;
  std::string password;
  std::optional<Host> host;
  std::optional<std::uint16_t> port;  // absent when default or not given
  std::vector<std::string> path;      // segments, when the path is not opaque
  std::optional<std::string> opaque_path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  [[nodiscard]] bool is_special() const;
  [[nodiscard]] bool has_opaque_path() const { return opaque_path.has_value(); }

  // Serialisations, as the URL API's getters give them.
  [[nodiscard]] std::string href() const;
  [[nodiscard]] std::string origin() const;       // "null" for an opaque origin
  [[nodiscard]] std::string protocol() const;     // scheme + ":"
  [[nodiscard]] std::string host_string() const;  // hostname plus ":" port when present
  [[nodiscard]] std::string hostname() const;
  [[nodiscard]] std::string port_string() const;
  [[nodiscard]] std::string pathname() const;
  [[nodiscard]] std::string search() const;  // "" or "?" + query (empty query gives "")
  [[nodiscard]] std::string hash() const;    // "" or "#" + fragment

  friend bool operator==(const Url&, const Url&) = default;
};

// The scheme's default port for the special schemes that have one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// `input` is UTF-8; invalid sequences are read as U+FFFD. Domains beyond ASCII, and
// punycode labels, are mapped, checked and encoded by UTS #46 as the URL standard
// asks for it (non-transitional, with the bidi and joiner rules).
[[nodiscard]] std::expected<Url, ParseError> parse(std::string_view input,
                                                   const Url* base = nullptr);
// Parses `base` first; an invalid base makes the whole parse fail.
[[nodiscard]] std::expected<Url, ParseError> parse(std::string_view input, std::string_view base);

}  // namespace qb::url
