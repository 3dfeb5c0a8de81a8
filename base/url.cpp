// Placeholder until the parser lands.
#include "base/url.hpp"
namespace qb::url {
std::expected<Url, ParseError> parse(std::string_view, const Url*) { return std::unexpected(ParseError{"not implemented"}); }
std::expected<Url, ParseError> parse(std::string_view input, std::string_view base) {
  auto b = parse(base, nullptr);
  if (!b) return std::unexpected(b.error());
  return parse(input, &*b);
}
std::optional<std::uint16_t> default_port(std::string_view) { return std::nullopt; }
bool Url::is_special() const { return false; }
std::string Url::href() const { return {}; }
std::string Url::origin() const { return "null"; }
std::string Url::protocol() const { return scheme + ":"; }
std::string Url::host_string() const { return {}; }
std::string Url::hostname() const { return {}; }
std::string Url::port_string() const { return {}; }
std::string Url::pathname() const { return {}; }
std::string Url::search() const { return {}; }
std::string Url::hash() const { return {}; }
std::string Host::serialize() const { return domain; }
}  // namespace qb::url
