#pragma once
// The web files compiled into the program, Brotli-compressed, read by exact key.
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/bytes.hpp"

namespace qb::assets {

// A decoded size that was not recorded (bundles made by hand, as in tests): no bound.
inline constexpr std::size_t kUnknownSize = std::numeric_limits<std::size_t>::max();

struct BundleEntry {
  std::string_view key;                  // "/"-rooted asset key
  std::span<const std::uint8_t> brotli;  // the stored stream
  // The decoded size, recorded when the bundle was made. A stream that decodes to
  // any other size is damaged; one that runs past it is stopped there (a few
  // hundred damaged bytes can otherwise decode to many megabytes).
  std::size_t size = kUnknownSize;
};

class AssetBundle {
 public:
  explicit AssetBundle(std::span<const BundleEntry> entries);
  ~AssetBundle();
  AssetBundle(AssetBundle&&) noexcept;
  AssetBundle& operator=(AssetBundle&&) noexcept;

  // The decompressed file with exactly this key, decoded afresh; nothing when absent
  // or damaged.
  [[nodiscard]] std::optional<Bytes> read(std::string_view key) const;
  [[nodiscard]] std::span<const BundleEntry> entries() const { return entries_; }

  // The place of the entry with exactly this key in `entries()`.
  [[nodiscard]] std::optional<std::size_t> find(std::string_view key) const;

  // The decompressed file of entry `index`, decoded on first use and kept as long as
  // the bundle: the bundle never changes and is small (the shipped one is about
  // 45 KB decoded), and a copy costs a fraction of a decode. Nullptr when the stream
  // is damaged. Safe to call from any thread.
  [[nodiscard]] const Bytes* content(std::size_t index) const;

 private:
  struct Decoded;
  std::span<const BundleEntry> entries_;
  std::unique_ptr<Decoded[]> decoded_;
};

// The bundle generated from public/ at build time.
const AssetBundle& embedded_bundle();

}  // namespace qb::assets
