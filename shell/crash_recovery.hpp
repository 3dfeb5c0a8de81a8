#pragma once
// When a page's renderer dies the page is loaded again, and when the engine's own
// process dies it is started again; neither without end: a page that crashes as soon
// as it loads, or an engine that dies as soon as it starts, would otherwise come back
// for ever.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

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

// What becomes of a page whose renderer keeps dying. Within the reload budget the
// page is loaded again. Past it the view is never left on the engine's crash page:
// it shows the shell's own page, and the page's first address is tried again by
// itself after a pause that grows with every try that fails (1, 2, then every 5
// minutes). A try that stays up for a full kWindow has recovered: the next crash is
// met with reloads again and the pauses start over. Pure bookkeeping on times the
// caller gives; PageRecovery carries it out.
class PageCrashes {
 public:
  using Clock = CrashRecovery::Clock;
  enum class After {
    Reload,       // load the page again
    ShowOwnPage,  // show the shell's page; try the first address again at retry_at()
    Leave,        // leave the engine's page; the try already due at retry_at() stands
  };
  static std::vector<Clock::duration> default_pauses() {
    return {std::chrono::minutes(1), std::chrono::minutes(2), std::chrono::minutes(5)};
  }

  // `pauses`: the pause before each try, the last one repeated; none are the defaults.
  explicit PageCrashes(std::vector<Clock::duration> pauses = {})
      : pauses_(pauses.empty() ? default_pauses() : std::move(pauses)) {}

  // The page's renderer died at `now`; `on_own_page`: the document it ran was the
  // shell's page.
  After crashed(Clock::time_point now, bool on_own_page) {
    if (failing_ && !on_own_page && now - tried_at_ >= CrashRecovery::kWindow) {
      failing_ = false;  // the last try stayed up: recovered
      trying_ = false;
      tries_ = 0;
    }
    if (!failing_) {
      if (reloads_.should_reload(now)) return After::Reload;
      failing_ = true;
      return show(now);
    }
    // A try from the shell's page died too (one that died before its document came
    // is still reported on the shell's page).
    if (!on_own_page || trying_) return show(now);
    // The shell's page itself lost its renderer: shown again with the try it already
    // has, a few times a minute, so a renderer that cannot start at all is not
    // started again and again at once. Past that the try is still to come.
    if (!own_page_shown_.should_recover(now)) return After::Leave;
    return After::ShowOwnPage;
  }

  // The pause before the try is over at `now`: true when the first address is to be
  // loaded, which is when the view still shows the shell's page (not when the user
  // has gone on from it already, and not when it has been shown again with a later
  // try since).
  bool retry(Clock::time_point now, bool on_own_page) {
    if (!failing_ || trying_ || now < retry_at_) return false;
    tried_at_ = now;
    trying_ = on_own_page;
    return on_own_page;
  }

  // After ShowOwnPage or Leave: when the first address is tried again.
  [[nodiscard]] Clock::time_point retry_at() const { return retry_at_; }

 private:
  After show(Clock::time_point now) {
    retry_at_ = now + pauses_[std::min(tries_, pauses_.size() - 1)];
    ++tries_;
    trying_ = false;
    // "Try again" may be taken at any moment from now; the try counts from here.
    tried_at_ = now;
    return After::ShowOwnPage;
  }

  std::vector<Clock::duration> pauses_;
  CrashRecovery reloads_;
  CrashRecovery own_page_shown_;
  bool failing_ = false;  // past the budget, and not recovered since
  bool trying_ = false;   // the first address was loaded again after the pause
  std::size_t tries_ = 0;
  Clock::time_point tried_at_{};
  Clock::time_point retry_at_{};
};

}  // namespace qb::shell
