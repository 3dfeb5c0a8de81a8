#pragma once
// HTTP request and response values, header lists and MIME types.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.hpp"

namespace qb::http {

struct Header {
  std::string name;
  std::string value;  // raw bytes as received; may hold anything
  friend bool operator==(const Header&, const Header&) = default;
};

// Headers in their original order; names compare without regard to ASCII case.
class Headers {
 public:
  Headers() = default;
  Headers(std::initializer_list<Header> list) : entries_(list) {}

  void append(std::string name, std::string value);
  // Replaces every header of that name by one with `value`, keeping the first's place.
  void set(std::string_view name, std::string value);
  void remove(std::string_view name);
  // First header of that name, or nullptr.
  [[nodiscard]] const std::string* find(std::string_view name) const;
  [[nodiscard]] bool contains(std::string_view name) const { return find(name) != nullptr; }

  [[nodiscard]] auto begin() const { return entries_.begin(); }
  [[nodiscard]] auto end() const { return entries_.end(); }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] const Header& operator[](std::size_t i) const { return entries_[i]; }

  friend bool operator==(const Headers&, const Headers&) = default;

 private:
  std::vector<Header> entries_;
};

bool iequals(std::string_view a, std::string_view b);

// A header value we are willing to hand on: bytes 0x20..0x7E and horizontal tab only.
bool is_valid_header_value(std::string_view value);
// An RFC 9110 token: the only names a header may have.
bool is_valid_header_name(std::string_view name);

struct Request {
  std::string method;
  std::string uri;
  Headers headers;
  Bytes body;
};

struct Response {
  std::uint16_t status = 200;
  std::string reason;
  Headers headers;
  Bytes body;
};

// Answers one HTTP request, from any thread. Whether a second answer counts is the
// caller's rule: where an answer goes to a browser engine, only the first does
// (shell::make_responder, the one place that rule lives).
using Responder = std::function<void(Response)>;

// The standard reason phrase of a status code, or "" when it has none.
std::string_view reason_phrase(std::uint16_t status);

struct MimeType {
  std::string type;                                             // lower case
  std::string subtype;                                          // lower case
  std::vector<std::pair<std::string, std::string>> parameters;  // names lower case

  // "type/subtype" followed by "; name=value" for each parameter.
  [[nodiscard]] std::string to_string() const;
  [[nodiscard]] std::string essence() const { return type + "/" + subtype; }
  friend bool operator==(const MimeType&, const MimeType&) = default;
};

// Parses "type/subtype; name=value; ...". Anything that does not fit is an error.
[[nodiscard]] std::expected<MimeType, std::string> parse_mime_type(std::string_view text);

}  // namespace qb::http
