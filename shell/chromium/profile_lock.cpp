#include "shell/chromium/profile_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace qb::shell::chromium {

namespace {
// Beside the browser's own files; a name the browser never uses.
constexpr const char* kLockFile = "Quillbrook.lock";
}  // namespace

ProfileLock& ProfileLock::operator=(ProfileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void ProfileLock::release() {
  if (fd_ >= 0) {
    // Unlocked first: a process forked a moment ago shares the open file until it
    // runs its program, and closing our descriptor alone would leave the lock held
    // through that copy.
    (void)::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  fd_ = -1;
}

std::expected<ProfileLock, std::string> ProfileLock::take(const std::filesystem::path& folder,
                                                          std::chrono::milliseconds wait) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("cannot make " + folder.string() + ": " + ec.message());
  const auto path = folder / kLockFile;
  ProfileLock lock;
  lock.fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock.fd_ < 0)
    return std::unexpected("cannot open " + path.string() + ": " + std::strerror(errno));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(lock.fd_, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno != EWOULDBLOCK && errno != EINTR)
      return std::unexpected("cannot lock " + path.string() + ": " + std::strerror(errno));
    if (std::chrono::steady_clock::now() >= deadline)
      return std::unexpected(path.string() + " stayed locked by another start");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace qb::shell::chromium
