#pragma once
// Other starts of the program on the same profile, which the engine hands to this
// one, and the two marks of start-up that decide what becomes of them. A start that
// comes while the configured windows are still being made waits for them, or its
// windows would take labels the configuration means for its own; one that comes
// after every window was asked to close opens nothing, or its windows would keep a
// closing program running. Loop thread only: the engine reports starts there.
#include <functional>
#include <utility>

namespace qb::shell {

class AnotherStarts {
 public:
  // What opens a start's windows.
  void on_start(std::function<void()> open) { open_ = std::move(open); }

  // The engine handed a start over.
  void arrived() {
    if (closing_all_) return;
    if (!setup_done_) {
      ++waiting_;
    } else if (open_) {
      open_();
    }
  }

  // The configured windows exist (recorded once, never cleared): the starts that
  // waited open theirs now.
  void mark_setup_done() {
    if (setup_done_) return;
    setup_done_ = true;
    for (; waiting_ > 0; --waiting_) {
      if (open_) open_();
    }
  }
  [[nodiscard]] bool setup_done() const { return setup_done_; }

  // Every window was asked to close: no start, waiting or to come, opens more.
  void mark_closing_all() {
    closing_all_ = true;
    waiting_ = 0;
  }

 private:
  std::function<void()> open_;
  bool setup_done_ = false;
  bool closing_all_ = false;
  int waiting_ = 0;
};

}  // namespace qb::shell
