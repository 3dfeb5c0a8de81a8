#include "shell/event_loop.hpp"

namespace qb::shell {

EventLoop::EventLoop() : owner_(std::this_thread::get_id()), waiter_(LoopWaiter::make()) {}

EventLoop::~EventLoop() {
  close();
}

bool EventLoop::post(Task task) {
  {
    std::lock_guard g(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(task));
  }
  waiter_->wake();
  return true;
}

bool EventLoop::closed() const {
  std::lock_guard g(mutex_);
  return closed_;
}

bool EventLoop::quit_requested() const {
  std::lock_guard g(mutex_);
  return quit_ || closed_;
}

void EventLoop::quit() {
  {
    std::lock_guard g(mutex_);
    quit_ = true;
  }
  waiter_->wake();
}

void EventLoop::close() {
  std::deque<Task> dropped;
  {
    std::lock_guard g(mutex_);
    closed_ = true;
    quit_ = true;
    dropped.swap(queue_);
  }
  waiter_->wake();
  // Destroyed outside the lock: a dropped task's destructor wakes its caller.
  dropped.clear();
}

std::optional<EventLoop::Task> EventLoop::pop(bool& ended) {
  std::lock_guard g(mutex_);
  // Queued work still runs after quit(), so replies posted just before the end are
  // delivered; only close() drops it.
  ended = queue_.empty() && (quit_ || closed_);
  if (queue_.empty()) return std::nullopt;
  Task t = std::move(queue_.front());
  queue_.pop_front();
  return t;
}

std::optional<EventLoop::Task> EventLoop::next(std::optional<Clock::time_point> deadline) {
  bool ended = false;
  if (auto t = pop(ended)) return t;
  if (ended || (deadline && Clock::now() >= *deadline)) return std::nullopt;
  // A wake between pop() and this wait is not lost: the waiter keeps it for the
  // next wait. The wait may also end after native events alone, which is why the
  // callers look at their own state again.
  waiter_->wait(deadline);
  return pop(ended);
}

void EventLoop::run() {
  for (;;) {
    if (auto task = next(std::nullopt)) {
      (*task)();
      continue;
    }
    bool ended = false;
    if (auto task = pop(ended)) {
      (*task)();
    } else if (ended) {
      return;  // quit with nothing left to do
    }
  }
}

bool EventLoop::run_until(const std::function<bool()>& done, Clock::time_point deadline) {
  while (!done()) {
    if (quit_requested()) return false;
    if (Clock::now() >= deadline) return false;
    if (auto task = next(deadline)) (*task)();
  }
  return true;
}

}  // namespace qb::shell
