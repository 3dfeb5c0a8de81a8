// libFuzzer target for content sniffing and the suffix table.
// Input: a path on the first line, then the content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "assets/content_type.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto end = text.find('\n');
  const std::string_view path = text.substr(0, end);
  const std::string_view rest =
      end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  const qb::ByteView content(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());

  const auto sniffed = qb::assets::sniff_content_type(content);
  if (sniffed && sniffed->empty()) std::abort();
  if (qb::assets::content_type_for_suffix(path).empty()) std::abort();
  const std::string_view type = qb::assets::content_type(path, content);
  // The bytes decide, except for SVG, which would sniff as plain XML.
  if (type.empty() || (sniffed && !path.ends_with(".svg") && type != *sniffed)) std::abort();
  return 0;
}
