#pragma once
// Small picture, colour and appearance values that the configuration and the window
// shell share.
#include <cstdint>
#include <span>

namespace qb {

struct Color {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

// A window's frame and its pages' preferred colour scheme.
enum class Theme { Light, Dark };
enum class ScrollBarStyle { Default, FluentOverlay };

// An image held elsewhere (compiled in): rows top to bottom, 4 bytes a pixel (RGBA).
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

}  // namespace qb
