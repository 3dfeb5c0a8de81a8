#pragma once
// When a page's renderer dies the page is loaded again, and when the engine's own
// process dies it is started again; neither without end: a page that crashes as soon
// as it loads, or an engine that dies as soon as it starts, would otherwise come back
// for ever.
#include <chrono>
#include <deque>

namespace qb::shell {

class CrashRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxReloads = 3;
  static constexpr Clock::duration kWindow = std::chrono::minutes(1);

  // A crash at `now`: true when it may be recovered from (fewer than kMaxReloads
  // recoveries in the last kWindow), and the recovery is then counted. A refusal is
  // not counted, so one recovery is allowed again a full kWindow after the oldest.
  bool should_recover(Clock::time_point now) {
    while (!recoveries_.empty() && now - recoveries_.front() >= kWindow) recoveries_.pop_front();
    if (static_cast<int>(recoveries_.size()) >= kMaxReloads) return false;
    recoveries_.push_back(now);
    return true;
  }
  // A page's renderer died at `now`: true when the page should be loaded again.
  bool should_reload(Clock::time_point now) { return should_recover(now); }

 private:
  std::deque<Clock::time_point> recoveries_;
};

}  // namespace qb::shell
