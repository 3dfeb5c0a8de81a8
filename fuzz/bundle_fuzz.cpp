// libFuzzer target for the bundle reader on damaged streams: the input is a
// stored stream (the seeds are real bundle entries, which the fuzzer then damages).
// Besides crashes it checks that whatever the reader accepts is exactly what a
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
  const std::array entries{qb::assets::BundleEntry{"/f", std::span(data, size)}};
  const qb::assets::AssetBundle bundle(entries);
  const auto content = bundle.read("/f");
  if (!content) return 0;
  qb::Bytes again(content->size() + 1);
  std::size_t n = again.size();
  if (BrotliDecoderDecompress(size, data, &n, again.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
      n != content->size() || !std::equal(content->begin(), content->end(), again.begin())) {
    std::abort();
  }
  return 0;
}
