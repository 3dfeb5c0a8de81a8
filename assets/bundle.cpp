#include "assets/bundle.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace qb::assets {

namespace {

// Input fed and output drained per decoder step: bounded work per step, and the
// output lands in the caller's buffer straight from the decoder's window.
constexpr std::size_t kStep = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

std::optional<Bytes> decode(std::span<const std::uint8_t> stream, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  Bytes out;
  out.reserve(size != kUnknownSize ? size : stream.size());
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
      if (n > size - out.size()) return std::nullopt;
      out.insert(out.end(), chunk, chunk + n);
    }
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not what was stored.
        if (avail_in != 0 || fed != stream.size()) return std::nullopt;
        if (size != kUnknownSize && out.size() != size) return std::nullopt;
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

}  // namespace

struct AssetBundle::Decoded {
  std::once_flag once;
  std::optional<Bytes> content;
};

AssetBundle::AssetBundle(std::span<const BundleEntry> entries)
    : entries_(entries), decoded_(std::make_unique<Decoded[]>(entries.size())) {}

AssetBundle::~AssetBundle() = default;
AssetBundle::AssetBundle(AssetBundle&&) noexcept = default;
AssetBundle& AssetBundle::operator=(AssetBundle&&) noexcept = default;

std::optional<std::size_t> AssetBundle::find(std::string_view key) const {
  const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const BundleEntry& e) { return e.key == key; });
  if (entry == entries_.end()) return std::nullopt;
  return static_cast<std::size_t>(entry - entries_.begin());
}

std::optional<Bytes> AssetBundle::read(std::string_view key) const {
  const auto index = find(key);
  if (!index) return std::nullopt;
  return decode(entries_[*index].brotli, entries_[*index].size);
}

const Bytes* AssetBundle::content(std::size_t index) const {
  if (index >= entries_.size()) return nullptr;
  Decoded& d = decoded_[index];
  std::call_once(d.once, [&] { d.content = decode(entries_[index].brotli, entries_[index].size); });
  return d.content ? &*d.content : nullptr;
}

}  // namespace qb::assets
