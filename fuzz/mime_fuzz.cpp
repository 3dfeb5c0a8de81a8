// libFuzzer target for the MIME type parser. Besides crashes it checks that what
// parses is written back as text that parses to the same value, as far as the
// written form can hold it (a parameter value that needed quotes is written bare).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/http.hpp"

namespace {

bool is_bare_value(const std::string& value) {
  return !value.empty() && std::ranges::all_of(value, [](char c) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto mime = qb::http::parse_mime_type(text);
  if (!mime) return 0;
  if (mime->type.empty() || mime->subtype.empty()) std::abort();
  const auto essence = qb::http::parse_mime_type(mime->essence());
  if (!essence || essence->essence() != mime->essence() || !essence->parameters.empty())
    std::abort();
  if (std::ranges::all_of(mime->parameters,
                          [](const auto& p) { return is_bare_value(p.second); })) {
    const auto again = qb::http::parse_mime_type(mime->to_string());
    if (!again || *again != *mime) std::abort();
  }
  return 0;
}
