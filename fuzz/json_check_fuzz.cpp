// libFuzzer target for the one-pass JSON check of invocation bodies, against the JSON
// reader itself: a text the pass vouches for must be one the reader accepts, and the
// message given for a refused text must be the one a full parse gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bridge/json_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qb::ByteView text(data, size);
  std::optional<std::string> expected;
  try {
    (void)nlohmann::json::parse(data, data + size);
  } catch (const std::exception& e) {
    expected = e.what();
  }
  if (qb::bridge::surely_json(text) && expected) std::abort();
  if (qb::bridge::json_failure(text) != expected) std::abort();
  return 0;
}
