/*
 * Tests EventLoop across threads. Tasks posted from other threads run on the thread inside run, in
 * the order they were posted. call blocks its thread until the loop thread has produced the
 * result. Closing releases a waiting caller with an error and refuses later calls and posts, and
 * run_until reports whether its condition was met before the deadline.
 */
#include "shell/event_loop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qb::shell {
namespace {

using namespace std::chrono_literals;

TEST(EventLoop, RunsTasksFromOtherThreadsOnTheLoopThreadInPostedOrder) {
  EventLoop loop;
  const auto loop_thread = std::this_thread::get_id();
  // seen is touched only by tasks on the loop thread, and it is read after run returns and the
  // poster is joined, so it needs no lock.
  std::vector<int> seen;
  std::atomic<bool> wrong_thread = false;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) {
      // i is captured by value because the loop moves on before the task runs; the rest is
      // captured by reference and outlives run.
      loop.post([&, i] {
        if (std::this_thread::get_id() != loop_thread) wrong_thread = true;
        seen.push_back(i);
      });
    }
    // Work still queued when quit() is called runs before the loop ends. Both
    // steps happen inside one task, so the loop cannot end between them.
    loop.post([&] {
      loop.quit();
      loop.post([&] { seen.push_back(100); });
    });
  });
  loop.run();
  poster.join();
  EXPECT_FALSE(wrong_thread);
  // The count is 100 numbered tasks plus the one posted after quit, whose value 100 lands last.
  ASSERT_EQ(seen.size(), 101u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
}

TEST(EventLoop, CallFromAnotherThreadReturnsTheLoopThreadsResult) {
  EventLoop loop;
  const auto loop_thread = std::this_thread::get_id();
  std::expected<bool, std::string> on_loop;
  std::expected<void, std::string> void_call;
  std::thread caller([&] {
    on_loop = loop.call([&] { return std::this_thread::get_id() == loop_thread; });
    void_call = loop.call([] {});
    // quit is posted only after both calls have returned, so run cannot end while a call is still
    // waiting.
    loop.post([&] { loop.quit(); });
  });
  loop.run();
  caller.join();
  ASSERT_TRUE(on_loop.has_value());
  EXPECT_TRUE(*on_loop);
  EXPECT_TRUE(void_call.has_value());
}

TEST(EventLoop, CallsFailWithTheClosedTextOnceTheLoopHasEnded) {
  EventLoop loop;
  // A caller already waiting when the loop ends is released, not left hanging.
  std::expected<int, std::string> waiting;
  std::atomic<bool> queued = false;
  std::thread caller([&] {
    queued = true;
    waiting = loop.call([] { return 1; });
  });
  while (!queued) std::this_thread::yield();
  std::this_thread::sleep_for(20ms);
  loop.close();
  caller.join();
  ASSERT_FALSE(waiting.has_value());
  EXPECT_EQ(waiting.error(), "the event loop has been closed");

  std::expected<int, std::string> late;
  // A call made after close must return at once with the error; if it blocked, this join would
  // hang the test.
  std::thread([&] { late = loop.call([] { return 2; }); }).join();
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), "the event loop has been closed");
  EXPECT_FALSE(loop.post([] {}));
}

TEST(EventLoop, RunUntilStopsWhenDoneOrAtTheDeadline) {
  EventLoop loop;
  bool done = false;
  // The join ensures the task is already queued before run_until starts, so the condition becomes
  // true on the first pass.
  std::thread([&] { loop.post([&] { done = true; }); }).join();
  EXPECT_TRUE(loop.run_until([&] { return done; }, EventLoop::Clock::now() + 5s));

  const auto start = EventLoop::Clock::now();
  // The condition is never true, so the result is false, and 251 checks that the loop did not give
  // up before the deadline.
  EXPECT_FALSE(loop.run_until([] { return false; }, start + 50ms));
  EXPECT_GE(EventLoop::Clock::now() - start, 50ms);
}

}  // namespace
}  // namespace qb::shell
