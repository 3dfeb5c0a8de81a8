/*
 * Computes window-size corrections: clamp_client_size moves a client size into the window's
 * optional limits, and border_size gives the frame's part of the outer size.
 */
#include "shell/chromium/geometry.hpp"

#include <algorithm>

namespace qb::shell::chromium {

std::optional<Size> clamp_client_size(const WindowDesc& window, Size client) {
  Size wanted = client;
  if (window.min_width) wanted.width = std::max(wanted.width, *window.min_width);
  if (window.min_height) wanted.height = std::max(wanted.height, *window.min_height);
  if (window.max_width) wanted.width = std::min(wanted.width, *window.max_width);
  if (window.max_height) wanted.height = std::min(wanted.height, *window.max_height);
  // Max applies after min, so min 300 with max 200 turns 250 into 200.
  if (wanted == client) return std::nullopt;
  return wanted;
}

Size border_size(Size outer, Size viewport) {
  return {std::max(0.0, outer.width - viewport.width),
          std::max(0.0, outer.height - viewport.height)};
}

}  // namespace qb::shell::chromium
