#pragma once
// A window's icon, made from the RGBA pixels of its description.
#include <windows.h>

#include "shell/window_desc.hpp"

namespace qb::shell::win32 {

// A 32-bit icon with alpha; null for an empty or short pixel buffer, or when the
// system cannot make it. The caller destroys it (DestroyIcon).
[[nodiscard]] HICON make_icon(const Icon& icon);

}  // namespace qb::shell::win32
