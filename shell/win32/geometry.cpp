/*
 * Turns a description's logical client sizes into physical outer window sizes and positions:
 * window_dpi gives the scale, to_physical and outer_size convert, and window_bounds and
 * apply_size_limits use them for placement and for WM_GETMINMAXINFO.
 */
#include "shell/win32/geometry.hpp"

#include <algorithm>
#include <cmath>

#include "shell/win32/user32_function.hpp"

namespace qb::shell::win32 {

UINT window_dpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up once. A missing function or a returned 0 falls back to the screen's LOGPIXELSX, and
  // that falls back to 96 when there is no screen DC or the value is not positive.
  static const auto get_dpi = user32_function<GetDpiForWindowFn>("GetDpiForWindow");
  if (get_dpi && window) {
    if (UINT dpi = get_dpi(window)) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

int to_physical(double logical, UINT dpi) {
  // For example, 100 logical pixels at 144 DPI give 150, and 101 at 120 DPI give 126.25, which
  // rounds to 126.
  return static_cast<int>(std::lround(logical * dpi / 96.0));
}

SIZE outer_size(int width, int height, DWORD style, DWORD ex_style, UINT dpi) {
  RECT r{0, 0, width, height};
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust_for_dpi = user32_function<AdjustForDpiFn>("AdjustWindowRectExForDpi");
  // The older call, which takes no DPI argument, is used when the DPI-aware one is missing or
  // fails.
  if (!(adjust_for_dpi && adjust_for_dpi(&r, style, FALSE, ex_style, dpi)))
    AdjustWindowRectEx(&r, style, FALSE, ex_style);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

Bounds window_bounds(const WindowDesc& d, UINT dpi, SIZE outer, POINT made_at, const RECT& work) {
  int x = made_at.x, y = made_at.y;
  if (d.x && d.y) {
    x = to_physical(*d.x, dpi);
    y = to_physical(*d.y, dpi);
  } else if (d.center) {
    // For example, a work area from 0 to 1920 and an outer width of 800 give x = 560.
    x = work.left + (work.right - work.left - outer.cx) / 2;
    y = work.top + (work.bottom - work.top - outer.cy) / 2;
  }
  int cx = outer.cx, cy = outer.cy;
  if (d.overflow_margin_width || d.overflow_margin_height) {
    const int mx = to_physical(d.overflow_margin_width.value_or(0), dpi);
    const int my = to_physical(d.overflow_margin_height.value_or(0), dpi);
    cx = std::min<int>(cx, work.right - work.left - 2 * mx);
    cy = std::min<int>(cy, work.bottom - work.top - 2 * my);
    // The max keeps the upper bound from falling below the lower one, which std::clamp requires.
    // With a work area from 0 to 1000, a margin of 20 and a width of 1200, the width becomes 960
    // and both bounds are 20.
    x = std::clamp<int>(x, work.left + mx, std::max<int>(work.left + mx, work.right - mx - cx));
    y = std::clamp<int>(y, work.top + my, std::max<int>(work.top + my, work.bottom - my - cy));
  }
  return Bounds{.x = x, .y = y, .width = cx, .height = cy};
}

void apply_size_limits(const WindowDesc& d, UINT dpi, DWORD style, DWORD ex_style,
                       MINMAXINFO& info) {
  if (d.min_width || d.min_height) {
    // Track sizes are outer sizes, so the client limit is converted and framed. A dimension that
    // is not given is computed as 0 but never written.
    const SIZE min = outer_size(to_physical(d.min_width.value_or(0), dpi),
                                to_physical(d.min_height.value_or(0), dpi), style, ex_style, dpi);
    if (d.min_width) info.ptMinTrackSize.x = min.cx;
    if (d.min_height) info.ptMinTrackSize.y = min.cy;
  }
  if (d.max_width || d.max_height) {
    const SIZE max = outer_size(to_physical(d.max_width.value_or(0), dpi),
                                to_physical(d.max_height.value_or(0), dpi), style, ex_style, dpi);
    if (d.max_width) info.ptMaxTrackSize.x = max.cx;
    if (d.max_height) info.ptMaxTrackSize.y = max.cy;
  }
}

}  // namespace qb::shell::win32
