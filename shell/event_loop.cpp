#include "shell/event_loop.hpp"

namespace qb::shell {

EventLoop::EventLoop() : owner_(std::this_thread::get_id()) {}

EventLoop::~EventLoop() { close(); }

bool EventLoop::post(Task task) {
  {
    std::lock_guard g(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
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
  wake_.notify_all();
}

void EventLoop::close() {
  std::deque<Task> dropped;
  {
    std::lock_guard g(mutex_);
    closed_ = true;
    quit_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  // Destroyed outside the lock: a dropped task's destructor wakes its caller.
  dropped.clear();
}

std::optional<EventLoop::Task> EventLoop::next(std::optional<Clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  auto ready = [&] { return !queue_.empty() || quit_ || closed_; };
  if (deadline) {
    if (!wake_.wait_until(lock, *deadline, ready)) return std::nullopt;
  } else {
    wake_.wait(lock, ready);
  }
  // Queued work still runs after quit(), so replies posted just before the end
  // are delivered; only close() drops it.
  if (queue_.empty()) return std::nullopt;
  Task t = std::move(queue_.front());
  queue_.pop_front();
  return t;
}

void EventLoop::run() {
  for (;;) {
    auto task = next(std::nullopt);
    if (!task) return;  // quit with nothing left to do
    (*task)();
  }
}

bool EventLoop::run_until(const std::function<bool()>& done, Clock::time_point deadline) {
  while (!done()) {
    if (quit_requested()) return false;
    if (Clock::now() >= deadline) return false;
    auto task = next(deadline);
    if (task) (*task)();
  }
  return true;
}

}  // namespace qb::shell
