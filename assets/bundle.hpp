#pragma once
// The web files compiled into the program, Brotli-compressed, read by exact key.
#include <optional>
#include <span>
#include <string_view>

#include "base/bytes.hpp"

namespace qb::assets {

struct BundleEntry {
  std::string_view key;                  // "/"-rooted asset key
  std::span<const std::uint8_t> brotli;  // the stored stream
};

class AssetBundle {
 public:
  explicit AssetBundle(std::span<const BundleEntry> entries) : entries_(entries) {}

  // The decompressed file with exactly this key; nothing when absent or damaged.
  [[nodiscard]] std::optional<Bytes> read(std::string_view key) const;
  [[nodiscard]] std::span<const BundleEntry> entries() const { return entries_; }

 private:
  std::span<const BundleEntry> entries_;
};

// The bundle generated from public/ at build time.
const AssetBundle& embedded_bundle();

}  // namespace qb::assets
