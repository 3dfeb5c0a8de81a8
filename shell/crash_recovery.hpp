#pragma once
// When a page's renderer dies the page is loaded again, but not without end: a page
// that crashes as soon as it loads would otherwise reload for ever.
#include <chrono>
#include <deque>

namespace qb::shell {

class CrashRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxReloads = 3;
  static constexpr Clock::duration kWindow = std::chrono::minutes(1);

  // A crash at `now`: true when the page should be loaded again (fewer than
  // kMaxReloads reloads in the last kWindow).
  bool should_reload(Clock::time_point now) {
    while (!reloads_.empty() && now - reloads_.front() >= kWindow) reloads_.pop_front();
    if (static_cast<int>(reloads_.size()) >= kMaxReloads) return false;
    reloads_.push_back(now);
    return true;
  }

 private:
  std::deque<Clock::time_point> reloads_;
};

}  // namespace qb::shell
