// The loop's waiting half where nothing but our own tasks wakes the loop thread.
#include <condition_variable>
#include <mutex>

#include "shell/event_loop.hpp"

namespace qb::shell {
namespace {

class ConditionWaiter final : public LoopWaiter {
 public:
  void wait(std::optional<Clock::time_point> deadline) override {
    std::unique_lock lock(mutex_);
    auto woken = [&] { return woken_; };
    if (deadline) {
      cv_.wait_until(lock, *deadline, woken);
    } else {
      cv_.wait(lock, woken);
    }
    woken_ = false;
  }

  void wake() override {
    {
      std::lock_guard g(mutex_);
      woken_ = true;
    }
    cv_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
};

}  // namespace

std::unique_ptr<LoopWaiter> LoopWaiter::make(std::function<void()> /*run_queued*/) {
  // Nothing but the loop's own wait runs on the loop thread here.
  return std::make_unique<ConditionWaiter>();
}

}  // namespace qb::shell
