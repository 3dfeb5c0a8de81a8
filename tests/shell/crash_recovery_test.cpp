#include "shell/crash_recovery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace qb::shell {
namespace {

using namespace std::chrono_literals;

// Crashes at the given seconds from a start, and which of them are recovered from.
struct Schedule {
  std::string what;
  std::vector<std::chrono::milliseconds> crashes;
  std::vector<bool> recovered;
};

TEST(CrashRecovery, AtMostThreeRecoveriesInAnyMinute) {
  const std::vector<Schedule> schedules{
      {"four at once: the fourth ends it", {0ms, 0ms, 0ms, 0ms}, {true, true, true, false}},
      {"every 20 s for ever: never more than three in a minute",
       {0s, 20s, 40s, 60s, 80s, 100s, 120s},
       {true, true, true, true, true, true, true}},
      {"every 19 s: the fourth falls inside the first one's minute",
       {0s, 19s, 38s, 57s},
       {true, true, true, false}},
      {"refusals are not counted: one more once the oldest is a minute old",
       {0s, 1s, 2s, 3s, 30s, 59999ms, 60s, 60s},
       {true, true, true, false, false, false, true, false}},
      {"a quiet minute clears everything",
       {0s, 1s, 2s, 62s, 62s, 62s, 62s},
       {true, true, true, true, true, true, false}},
  };
  const auto start = CrashRecovery::Clock::time_point{} + 1h;
  for (const auto& s : schedules) {
    CrashRecovery recovery;
    std::vector<bool> got;
    for (auto at : s.crashes) got.push_back(recovery.should_recover(start + at));
    EXPECT_EQ(got, s.recovered) << s.what;
  }
}

TEST(CrashRecovery, PagesAndTheBrowserAreCountedApart) {
  // One limiter per page and one for the browser: a page that crashed three times
  // does not stop the browser from being started again.
  const auto t = CrashRecovery::Clock::time_point{} + 1h;
  CrashRecovery page;
  CrashRecovery browser;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(page.should_reload(t));
  EXPECT_FALSE(page.should_reload(t));
  EXPECT_TRUE(browser.should_recover(t));
  // The page's old name and the general one share one count.
  CrashRecovery both;
  EXPECT_TRUE(both.should_reload(t));
  EXPECT_TRUE(both.should_recover(t));
  EXPECT_TRUE(both.should_reload(t));
  EXPECT_FALSE(both.should_recover(t));
}

}  // namespace
}  // namespace qb::shell
