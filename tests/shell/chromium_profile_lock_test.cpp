// The program's own lock on a profile folder, seen from other processes through
// util-linux's flock(1), as a second start of the program would see it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/chromium/profile_lock.hpp"

namespace qb::shell::chromium {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Whether another process can take the lock at once.
bool free_for_others(const fs::path& folder) {
  const std::string command = "flock -n '" + (folder / "Quillbrook.lock").string() + "' true";
  return std::system(command.c_str()) == 0;
}

TEST(ProfileLock, HeldUntilReleasedNotInheritedAndWaitedForByAnotherStart) {
  const fs::path folder = fs::temp_directory_path() / ("qb-lock-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  {
    auto lock = ProfileLock::take(folder / "profile", milliseconds(0));
    ASSERT_TRUE(lock) << lock.error();
    EXPECT_TRUE(fs::is_directory(folder / "profile")) << "the folder is made";
    EXPECT_FALSE(free_for_others(folder / "profile"));

    // A browser started while it is held does not keep it, not even while it is
    // forked but has yet to run its program (slow under a sanitizer, seen there).
    const pid_t child = ::fork();
    if (child == 0) {
      ::usleep(300'000);
      ::execlp("sleep", "sleep", "3", nullptr);
      ::_exit(127);
    }
    lock->release();
    EXPECT_FALSE(lock->held());
    EXPECT_TRUE(free_for_others(folder / "profile")) << "the browser holds nothing of it";
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
  }
  {
    // Another start holds it: this one waits, and gives up after its bound.
    const std::string holder =
        "flock '" + (folder / "profile" / "Quillbrook.lock").string() + "' sleep 2 &";
    ASSERT_EQ(std::system(holder.c_str()), 0);
    for (int i = 0; i < 100 && free_for_others(folder / "profile"); ++i) ::usleep(10'000);
    auto refused = ProfileLock::take(folder / "profile", milliseconds(50));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("stayed locked"), std::string::npos) << refused.error();
    const auto before = std::chrono::steady_clock::now();
    auto waited = ProfileLock::take(folder / "profile", milliseconds(10'000));
    ASSERT_TRUE(waited) << waited.error();
    EXPECT_GE(std::chrono::steady_clock::now() - before, milliseconds(100))
        << "taken only once the other start let it go";
  }
  EXPECT_FALSE(ProfileLock::take("/proc/self/none", milliseconds(0))) << "a folder it cannot make";
  fs::remove_all(folder);
}

}  // namespace
}  // namespace qb::shell::chromium
