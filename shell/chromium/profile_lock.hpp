#pragma once
// Two starts of the program on one profile at the same moment can both start a
// browser on it before either browser has claimed the profile for itself, and both
// keep running on it. A lock of the program's own, taken before the browser starts and
// held until the browser's first window is there (by then the browser has claimed the
// profile), makes a second start wait; its browser then finds the first one and hands
// it the window, as it does whenever it starts later.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace qb::shell::chromium {

class ProfileLock {
 public:
  ProfileLock() = default;
  ProfileLock(ProfileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ProfileLock& operator=(ProfileLock&& other) noexcept;
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;
  ~ProfileLock() { release(); }

  // Waits up to `wait` for the lock on `folder` (made when missing). The lock goes
  // with the process, however it ends, and is not inherited by the browser.
  [[nodiscard]] static std::expected<ProfileLock, std::string> take(
      const std::filesystem::path& folder, std::chrono::milliseconds wait);

  [[nodiscard]] bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

}  // namespace qb::shell::chromium
