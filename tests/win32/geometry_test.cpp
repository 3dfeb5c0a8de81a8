// Window sizes in the system's terms: where a window is placed on its monitor, and
// the track sizes its client-area limits give.
#include "shell/win32/geometry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using qb::shell::WindowDesc;
using namespace qb::shell::win32;

// Defaults: 96 DPI, a 1296x859 outer size, and a 1920x1040 work area starting at 0,0.
struct Placement {
  std::string what;
  std::optional<double> x{}, y{};
  bool center = false;
  std::optional<double> margin_width{}, margin_height{};
  UINT dpi = 96;
  SIZE outer{1296, 859};
  RECT work{0, 0, 1920, 1040};
  Bounds expected;
};

TEST(WindowGeometry, PlacesTheWindowOnItsMonitor) {
  // Where the system placed the window; kept when no full position is given.
  const POINT made_at{26, 26};
  // Centring halves the spare space and drops the fraction: x is (1920 - 1296) / 2 = 312, and y is
  // (1040 - 859) / 2 = 90.5, which becomes 90. On the left monitor, x is -1920 + 312 = -1608 and y
  // is (1080 - 859) / 2 = 110. At 144 DPI, positions scale by 1.5, so 100,50 becomes 150,75.
  const std::vector<Placement> cases{
      {.what = "where the system made it", .expected = {26, 26, 1296, 859}},
      {.what = "one coordinate alone is no position", .x = 100, .expected = {26, 26, 1296, 859}},
      {.what = "its own position, scaled",
       .x = 100,
       .y = 50,
       .dpi = 144,
       .expected = {150, 75, 1296, 859}},
      {.what = "a position wins over centring",
       .x = 100,
       .y = 50,
       .center = true,
       .expected = {100, 50, 1296, 859}},
      {.what = "centred in the work area", .center = true, .expected = {312, 90, 1296, 859}},
      {.what = "centred on a monitor left of the main one",
       .center = true,
       .work = {-1920, 0, 0, 1080},
       .expected = {-1608, 110, 1296, 859}},
      {.what = "without a margin it may hang off the work area",
       .x = 1800,
       .y = 900,
       .expected = {1800, 900, 1296, 859}},
      {.what = "a margin pulls it back inside, by none on the side without one",
       .x = 1800,
       .y = 900,
       .margin_width = 20,
       .expected = {604, 181, 1296, 859}},
      {.what = "and by its own on each side",
       .x = 1800,
       .y = 900,
       .margin_width = 20,
       .margin_height = 30,
       .expected = {604, 151, 1296, 859}},
      {.what = "too big for the work area less its margins, it shrinks to fit",
       .margin_width = 10,
       .margin_height = 10,
       .outer = {2000, 1200},
       .expected = {10, 10, 1900, 1020}},
      {.what = "margins are logical pixels",
       .x = 0,
       .y = 0,
       .margin_width = 10,
       .margin_height = 10,
       .dpi = 144,
       .expected = {15, 15, 1296, 859}},
      {.what = "margins count from the work area, not the screen",
       .x = -1920,
       .y = 0,
       .margin_width = 10,
       .margin_height = 10,
       .work = {-1920, 40, 0, 1080},
       .expected = {-1910, 50, 1296, 859}},
  };
  // Margin cases: with a width margin of 20, x is limited to 1920 - 20 - 1296 = 604, and y to 1040
  // - 859 = 181 with no height margin, or 1040 - 30 - 859 = 151 with one. A 2000x1200 window with
  // margins of 10 shrinks to 1900x1020 at 10,10. At 144 DPI a margin of 10 becomes 15.
  for (const auto& c : cases) {
    WindowDesc d;
    d.x = c.x;
    d.y = c.y;
    d.center = c.center;
    d.overflow_margin_width = c.margin_width;
    d.overflow_margin_height = c.margin_height;
    // Takes the DPI, current outer size, system position and work area directly, so no monitor is
    // needed.
    const Bounds b = window_bounds(d, c.dpi, c.outer, made_at, c.work);
    EXPECT_EQ(b, c.expected) << c.what << ": got " << b.x << "," << b.y << " " << b.width << "x"
                             << b.height;
  }
}

TEST(WindowGeometry, LimitsOnlyWhatTheDescriptionLimits) {
  constexpr DWORD style = WS_OVERLAPPEDWINDOW;
  // A sentinel that shows which track sizes apply_size_limits left alone.
  constexpr LONG untouched = -7;
  struct Case {
    std::optional<double> min_width, min_height, max_width, max_height;
    UINT dpi;
    POINT min, max;  // physical client sizes, untouched where a limit is absent
  };
  // At 144 DPI, limits scale by 1.5 before conversion, so a 900x600 client becomes 1350x900.
  const Case cases[] = {
      {900, 600, {}, {}, 96, {900, 600}, {untouched, untouched}},
      {900, 600, {}, {}, 144, {1350, 900}, {untouched, untouched}},
      {900, {}, {}, {}, 144, {1350, untouched}, {untouched, untouched}},
      {{}, {}, 1000, 700, 96, {untouched, untouched}, {1000, 700}},
      {{}, 600, 1000, {}, 96, {untouched, 600}, {1000, untouched}},
  };
  for (const auto& c : cases) {
    WindowDesc d;
    d.min_width = c.min_width;
    d.min_height = c.min_height;
    d.max_width = c.max_width;
    d.max_height = c.max_height;
    MINMAXINFO info{};
    // Both track sizes start at the sentinel, so any field written without a limit shows up.
    info.ptMinTrackSize = info.ptMaxTrackSize = POINT{untouched, untouched};
    apply_size_limits(d, c.dpi, style, 0, info);
    // The outer size of the client size, for each limit that is set.
    auto outer = [&](POINT client) {
      // The sentinel is clamped to 0 so outer_size always gets a valid size; its result is thrown
      // away on any side that has no limit.
      const SIZE s =
          outer_size(std::max(client.x, LONG{0}), std::max(client.y, LONG{0}), style, 0, c.dpi);
      return POINT{client.x == untouched ? untouched : s.cx,
                   client.y == untouched ? untouched : s.cy};
    };
    const POINT min = outer(c.min), max = outer(c.max);
    EXPECT_EQ(info.ptMinTrackSize.x, min.x) << c.dpi;
    EXPECT_EQ(info.ptMinTrackSize.y, min.y) << c.dpi;
    EXPECT_EQ(info.ptMaxTrackSize.x, max.x) << c.dpi;
    EXPECT_EQ(info.ptMaxTrackSize.y, max.y) << c.dpi;
  }
}

}  // namespace
