// libFuzzer target for asset-path normalisation, resolution and the whole answer
// of the local origin, against the real bundle. The input is a request path.
// Besides crashes it checks that a key is normalised once and for all, that past
// a drive or share prefix (kept as it came) it holds no "\" and no empty or "."
// segment, and that an answer is the file it names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assets/bundle.hpp"
#include "assets/local_origin.hpp"
#include "assets/resolve.hpp"

namespace {

void check_key(std::string_view path) {
  const std::string key = qb::assets::normalize_asset_key(path);
  if (key.empty() || qb::assets::normalize_asset_key(key) != key) std::abort();
  const bool share =
      key.size() > 2 && (key[0] == '/' || key[0] == '\\') && (key[1] == '/' || key[1] == '\\');
  const auto first = key.find('/', share ? 2 : 0);
  if (first == std::string::npos) return;
  const std::string_view rest = std::string_view(key).substr(first);
  if (rest.find('\\') != std::string::npos) std::abort();
  if (rest != "/" && (rest.find("//") != std::string::npos || rest.ends_with('/'))) std::abort();
  if (rest.find("/./") != std::string::npos || rest.ends_with("/.")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  check_key(path);

  const auto& bundle = qb::assets::embedded_bundle();
  const std::string url = "kavri://localhost" + std::string(path);
  const auto asset = qb::assets::resolve_asset(bundle, qb::assets::request_path(url));
  if (asset && bundle.read(asset->key) != asset->content) std::abort();

  static const qb::assets::LocalOriginHandler handler(bundle, "https://erp.quillbrook.app");
  const auto response = handler.respond(url);
  if (response.status != (asset ? 200 : 500)) std::abort();
  if (asset && response.body != asset->content) std::abort();
  return 0;
}
