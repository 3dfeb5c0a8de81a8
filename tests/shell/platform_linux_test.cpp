/*
 * Checks that run_on_context_thread runs its task on a thread other than the caller's, and that
 * this thread is named "generated kavri" and has a stack of at least 8 MiB.
 */
#include "app/platform_linux.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

namespace qb::app::linux_platform {
namespace {

TEST(ContextThread, IsNamedAndHasAnEightMebibyteStack) {
  std::string name;
  std::size_t stack = 0;
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  ASSERT_TRUE(run_on_context_thread([&] {
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    pthread_attr_t attr;
    // pthread_getattr_np reports the running thread's actual attributes; attr has to be destroyed
    // after use.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(pthread_self(), caller);
  }));
  EXPECT_TRUE(other_thread);
  EXPECT_EQ(name, "generated kavri");
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

}  // namespace
}  // namespace qb::app::linux_platform
