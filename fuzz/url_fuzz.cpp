// libFuzzer target for the URL parser (built by the fuzz preset; see scripts/fuzz).
// Besides crashes it checks that every URL the parser accepts serialises to text
// that parses back to the same URL, alone and against a base.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/url.hpp"

namespace {

void check_round_trip(const qb::url::Url& url) {
  const std::string href = url.href();
  const auto again = qb::url::parse(href);
  if (!again || again->href() != href) std::abort();
  (void)url.origin();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = qb::url::parse(input)) check_round_trip(*url);
  static const auto base = qb::url::parse("http://kavri.localhost/a/b?q#f");
  if (auto url = qb::url::parse(input, &*base)) check_round_trip(*url);
  static const auto file_base = qb::url::parse("file:///C:/dir/file");
  if (auto url = qb::url::parse(input, &*file_base)) check_round_trip(*url);
  return 0;
}
