#pragma once
// Window sizes in the browser's terms. The browser sizes its windows from outside
// (frame included) and knows no size limits, so the shell measures the frame once
// and undoes any resize past the window's limits.
#include <optional>

#include "shell/window_desc.hpp"

namespace qb::shell::chromium {

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The client size the window must be given back when `client` is outside its
// limits; nothing when it is within them.
std::optional<Size> clamp_client_size(const WindowDesc& window, Size client);

// The border's share of the outer size: window bounds less the viewport.
Size border_size(Size outer, Size viewport);

}  // namespace qb::shell::chromium
