#include "shell/event_loop.hpp"

namespace qb::shell {

EventLoop::EventLoop()
    : owner_(std::this_thread::get_id()),
      waiter_(LoopWaiter::make([this] { run_queued_from_native(); })) {}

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
  const bool outer = in_wait_;
  in_wait_ = true;
  waiter_->wait(deadline);
  in_wait_ = outer;
  return pop(ended);
}

void EventLoop::run_task(Task& task) {
  const bool outer = in_wait_;
  in_wait_ = false;
  task();
  in_wait_ = outer;
}

void EventLoop::run_queued_from_native() {
  if (!in_wait_) return;  // a task is running; the loop takes the rest after it
  // Only what is queued now: tasks posted meanwhile wake the loop again, so a
  // stream of posts cannot keep the other message loop from its own messages.
  std::size_t count = 0;
  {
    std::lock_guard g(mutex_);
    count = queue_.size();
  }
  for (; count > 0; --count) {
    bool ended = false;
    auto task = pop(ended);
    if (!task) return;
    run_task(*task);
  }
}

void EventLoop::run() {
  for (;;) {
    if (auto task = next(std::nullopt)) {
      run_task(*task);
      continue;
    }
    bool ended = false;
    if (auto task = pop(ended)) {
      run_task(*task);
    } else if (ended) {
      return;  // quit with nothing left to do
    }
  }
}

bool EventLoop::run_until(const std::function<bool()>& done, Clock::time_point deadline) {
  while (!done()) {
    if (quit_requested()) return false;
    if (Clock::now() >= deadline) return false;
    if (auto task = next(deadline)) run_task(*task);
  }
  return true;
}

}  // namespace qb::shell
