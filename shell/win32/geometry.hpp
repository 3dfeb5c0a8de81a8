#pragma once
// Window sizes in the system's terms. A description gives the client area in
// logical pixels; the system sizes and limits windows from outside (frame
// included), in physical pixels at the scale of the window's monitor.
#include <windows.h>

#include "shell/window_desc.hpp"

namespace qb::shell::win32 {

// The DPI of a window's monitor (96 = 100 %).
[[nodiscard]] UINT window_dpi(HWND window);
// Logical pixels to physical at `dpi`, rounded to the nearest pixel.
[[nodiscard]] int to_physical(double logical, UINT dpi);
// The outer size of a window whose client area is `width` x `height` physical pixels.
[[nodiscard]] SIZE outer_size(int width, int height, DWORD style, DWORD ex_style, UINT dpi);

struct Bounds {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

// Where a window of outer size `outer` goes on a monitor whose work area is `work`:
// at the description's position when it gives both coordinates, else centred in the
// work area when asked, else where the system made it (`made_at`). With an overflow
// margin it is then shrunk and moved to stay that far inside the work area.
[[nodiscard]] Bounds window_bounds(const WindowDesc& window, UINT dpi, SIZE outer, POINT made_at,
                                   const RECT& work);

// The description's client-area limits as the outer track sizes the system wants
// (WM_GETMINMAXINFO); the sizes of limits it does not give are left as they are.
void apply_size_limits(const WindowDesc& window, UINT dpi, DWORD style, DWORD ex_style,
                       MINMAXINFO& info);

}  // namespace qb::shell::win32
