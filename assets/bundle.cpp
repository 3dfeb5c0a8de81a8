#include "assets/bundle.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace qb::assets {

namespace {

// Input fed and output drained per decoder step: bounded work per step, and the
// output lands in the caller's buffer straight from the decoder's window.
constexpr std::size_t kStep = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

std::optional<Bytes> AssetBundle::read(std::string_view key) const {
  const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const BundleEntry& e) { return e.key == key; });
  if (entry == entries_.end()) return std::nullopt;

  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  const std::span<const std::uint8_t> stream = entry->brotli;
  Bytes out;
  out.reserve(stream.size());
  std::size_t fed = 0;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = stream.data();
  for (;;) {
    if (avail_in == 0 && fed < stream.size()) {
      next_in = stream.data() + fed;
      avail_in = std::min(kStep, stream.size() - fed);
      fed += avail_in;
    }
    // No output buffer of our own: the decoder keeps its output, and we take it
    // out of its window below, at most one step at a time.
    std::size_t avail_out = 0;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &avail_in, &next_in, &avail_out, nullptr, nullptr);
    while (BrotliDecoderHasMoreOutput(decoder.get())) {
      std::size_t n = kStep;
      const std::uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &n);
      out.insert(out.end(), chunk, chunk + n);
    }
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not what was stored.
        if (avail_in != 0 || fed != stream.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (fed == stream.size()) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

}  // namespace qb::assets
