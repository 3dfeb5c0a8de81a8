/*
 * Starts a browser child whose DevTools pipe ends sit on its fds 3 and 4, and runs one reader
 * thread per process that cuts the incoming bytes at NULs and hands each message to the callback.
 * send writes under a mutex, each message and its NUL together. A third pipe wakes the reader, so
 * stop_reading and the destructor can join it without waiting on the browser. wait_for caches the
 * exit status once reaped, and terminate, kill and the destructor then leave the pid alone.
 */
#include "shell/chromium/pipe_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "shell/chromium/framing.hpp"

namespace qb::shell::chromium {

std::string ExitStatus::describe() const {
  if (exited) return "exit status " + std::to_string(code);
  return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

namespace {
std::string errno_text(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// The message and its NUL in one call, so the browser's reader wakes once per
// message rather than once for the text and again for its end.
bool write_message(int fd, std::string_view message) {
  // Static, so the second iovec points at storage that outlives the call.
  static const char nul = '\0';
  iovec parts[2] = {{const_cast<char*>(message.data()), message.size()},
                    {const_cast<char*>(&nul), 1}};
  iovec* part = parts;
  int left = 2;
  while (left > 0) {
    ssize_t n = ::writev(fd, part, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto written = static_cast<std::size_t>(n);
    // Drops the parts a short write finished. For a 10-byte message, 7 written shrinks the first
    // part to its last 3 bytes, and 11 written finishes both parts.
    while (left > 0 && written >= part->iov_len) {
      written -= part->iov_len;
      ++part;
      --left;
    }
    if (left > 0) {
      part->iov_base = static_cast<char*>(part->iov_base) + written;
      part->iov_len -= written;
    }
  }
  return true;
}
}  // namespace

std::expected<std::unique_ptr<PipeProcess>, std::string> PipeProcess::spawn(
    const std::string& program, const std::vector<std::string>& args, bool keep_stderr,
    OnMessage on_message) {
  // Bodies are never taken in this form, so the discarded second argument is always empty.
  return start(
      program, args, keep_stderr,
      [on_message = std::move(on_message)](std::optional<std::string> message,
                                           std::optional<Bytes>) {
        on_message(std::move(message));
      },
      false);
}

std::expected<std::unique_ptr<PipeProcess>, std::string> PipeProcess::spawn(
    const std::string& program, const std::vector<std::string>& args, bool keep_stderr,
    OnMessageWithBody on_message) {
  return start(program, args, keep_stderr, std::move(on_message), true);
}

std::expected<std::unique_ptr<PipeProcess>, std::string> PipeProcess::start(
    const std::string& program, const std::vector<std::string>& args, bool keep_stderr,
    OnMessageWithBody on_message, bool take_bodies) {
  int to_child[2];
  int from_child[2];
  int wake[2];
  // Every end is close-on-exec so no other child inherits it. The copies the child places on fds 3
  // and 4 with dup2 do not carry the flag and survive exec.
  if (::pipe2(to_child, O_CLOEXEC) != 0) return std::unexpected(errno_text("pipe"));
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    ::close(to_child[0]);
    ::close(to_child[1]);
    return std::unexpected(errno_text("pipe"));
  }
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
    return std::unexpected(errno_text("pipe"));
  }

  // Everything the child needs is prepared before fork: after it only
  // async-signal-safe calls are allowed.
  std::vector<std::string> argv_store;
  // argv[0] is also the path given to execv, which does not search PATH, so program must be a
  // path.
  argv_store.push_back(program);
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Taken before fork so the child can tell, after prctl, whether this process has already gone.
  const pid_t parent = ::getpid();

  pid_t pid = ::fork();
  if (pid < 0) {
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1], wake[0], wake[1]})
      ::close(fd);
    return std::unexpected(errno_text("fork"));
  }
  if (pid == 0) {
    // Move the pipe ends above 4 first, so the dup2 calls below cannot clobber them.
    int in = ::fcntl(to_child[0], F_DUPFD, 10);
    int out = ::fcntl(from_child[1], F_DUPFD, 10);
    // A child that cannot place its pipe ends exits with 127, which wait_for reports as exit
    // status 127.
    if (in < 0 || out < 0 || ::dup2(in, 3) < 0 || ::dup2(out, 4) < 0) ::_exit(127);
    // Standard input always comes from /dev/null when it opens. If the open fails, the child keeps
    // our standard streams.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      if (!keep_stderr) {
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
    }
    // A process group of its own: Ctrl+C in a terminal reaches only us, and we close
    // the window in order instead of the browser dying under the page.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);  // the parent died before prctl
    // Signals blocked in the parent stay blocked across exec; the browser needs them.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::close_range(5, ~0U, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);

  // new rather than make_unique, because the constructor is private.
  std::unique_ptr<PipeProcess> p(new PipeProcess());
  p->pid_ = pid;
  p->to_child_ = to_child[1];
  p->from_child_ = from_child[0];
  p->wake_read_ = wake[0];
  p->wake_write_ = wake[1];
  p->on_message_ = std::move(on_message);
  p->take_bodies_ = take_bodies;
  // The raw pointer stays valid because the destructor joins this thread before any member is
  // destroyed.
  p->reader_ = std::thread([raw = p.get()] { raw->read_loop(); });
  return p;
}

// The reader is stopped before the descriptors close, so no callback runs on a closed pipe. An
// unreaped child is then killed and waited for up to 2 s.
PipeProcess::~PipeProcess() {
  stop_reading();
  for (int fd : {to_child_, from_child_, wake_read_, wake_write_})
    if (fd >= 0) ::close(fd);
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    wait_for(2000);
  }
}

void PipeProcess::read_loop() {
  NulFramer framer(/*drop_post_data_text=*/true, /*take_post_data_entries=*/take_bodies_);
  std::vector<char> chunk(1 << 20);
  for (;;) {
    pollfd fds[2] = {{from_child_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The wake pipe is checked first, so a stop wins even while the browser has data pending.
    if (fds[1].revents != 0) return;  // asked to stop: no closing notice
    if (fds[0].revents == 0) continue;
    ssize_t n = ::read(from_child_, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero is end of file: the browser closed its end.
    if (n <= 0) break;
    framer.feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)),
                [this, &framer](std::string message) {
                  on_message_(std::move(message), framer.take_body());
                });
  }
  // Reached only on end of file, a read error or a poll failure, never after a requested stop.
  on_message_(std::nullopt, std::nullopt);
}

bool PipeProcess::send(const std::string& message) {
  // The mutex keeps the parts of two messages from interleaving while write_message loops over
  // short writes.
  std::lock_guard g(write_mutex_);
  if (to_child_ < 0) return false;
  // A dead browser must not kill us with SIGPIPE; the main entry ignores it.
  return write_message(to_child_, message);
}

std::optional<ExitStatus> PipeProcess::wait_for(int ms) {
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int st = 0;
    // Polls every 10 ms until the deadline. With ms = 0, waitpid runs once and the call returns
    // nothing if the child is still running.
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      ExitStatus s;
      if (WIFEXITED(st)) {
        s.exited = true;
        s.code = WEXITSTATUS(st);
      } else if (WIFSIGNALED(st)) {
        s.signal = WTERMSIG(st);
      }
      status_ = s;
      return s;
    }
    // An error other than EINTR is recorded as exit code -1, so later calls return it at once and
    // no signal is sent afterwards.
    if (r < 0 && errno != EINTR) {
      status_ = ExitStatus{.exited = true, .code = -1};
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    ::usleep(10000);
  }
}

void PipeProcess::terminate() {
  // A reaped pid may be reused by another process, so signals go out only while no status is
  // known.
  if (!status_ && pid_ > 0) ::kill(pid_, SIGTERM);
}

void PipeProcess::kill() {
  if (!status_ && pid_ > 0) ::kill(pid_, SIGKILL);
}

void PipeProcess::stop_reading() {
  if (!reader_.joinable()) return;
  // Joining from the reader thread itself would deadlock, for example when a callback calls this.
  if (reader_.get_id() == std::this_thread::get_id()) {
    reader_.detach();
    return;
  }
  // One byte makes the reader's poll return, and it exits without the closing notice.
  char c = 1;
  [[maybe_unused]] auto n = ::write(wake_write_, &c, 1);
  reader_.join();
}

}  // namespace qb::shell::chromium
