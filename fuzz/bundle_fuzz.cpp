// libFuzzer target for the bundle reader on damaged streams. Input: the recorded
// decoded size (two bytes, little-endian), then the stored stream; the seeds are
// real bundle entries, which the fuzzer then damages. Besides crashes it checks
// that whatever the reader accepts has the recorded size and is exactly what a
// one-shot decode of the same stream gives.
#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "assets/bundle.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t recorded = data[0] | static_cast<std::size_t>(data[1]) << 8;
  const std::span stream(data + 2, size - 2);
  const std::array entries{qb::assets::BundleEntry{"/f", stream, recorded}};
  const qb::assets::AssetBundle bundle(entries);
  const auto content = bundle.read("/f");
  if (!content) return 0;
  if (content->size() != recorded) std::abort();
  qb::Bytes again(content->size() + 1);
  std::size_t n = again.size();
  if (BrotliDecoderDecompress(stream.size(), stream.data(), &n, again.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      n != content->size() || !std::equal(content->begin(), content->end(), again.begin())) {
    std::abort();
  }
  return 0;
}
