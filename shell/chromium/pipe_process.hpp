#pragma once
// A browser process driven over its DevTools pipe: we write to its fd 3 and read
// from its fd 4, each message a JSON text ended by a NUL byte.
#include <sys/types.h>

#include <atomic>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/bytes.hpp"

namespace qb::shell::chromium {

struct ExitStatus {
  bool exited = false;  // normal exit: `code` holds the status
  int code = 0;
  int signal = 0;  // ended by this signal
  [[nodiscard]] bool clean() const { return exited && code == 0; }
  [[nodiscard]] std::string describe() const;
};

class PipeProcess {
 public:
  // Called on the reader thread for each whole message, and once with nullopt when
  // the pipe has closed (the browser is gone or going).
  using OnMessage = std::function<void(std::optional<std::string> message)>;
  // The same, with the body of a paused request taken out of its message as it was
  // read (see NulFramer); nothing for every other message.
  using OnMessageWithBody =
      std::function<void(std::optional<std::string> message, std::optional<Bytes> body)>;

  // Starts `program` with `args`. Its standard error goes to ours when `keep_stderr`,
  // else to /dev/null (the browser is chatty). The child is asked to end when we die.
  [[nodiscard]] static std::expected<std::unique_ptr<PipeProcess>, std::string> spawn(
      const std::string& program, const std::vector<std::string>& args, bool keep_stderr,
      OnMessage on_message);
  // The same, taking the bodies of paused requests out of their messages.
  [[nodiscard]] static std::expected<std::unique_ptr<PipeProcess>, std::string> spawn(
      const std::string& program, const std::vector<std::string>& args, bool keep_stderr,
      OnMessageWithBody on_message);

  PipeProcess(const PipeProcess&) = delete;
  PipeProcess& operator=(const PipeProcess&) = delete;
  ~PipeProcess();

  // Writes one message (a NUL is added). False when the pipe is broken.
  bool send(const std::string& message);

  // Waits up to `ms` milliseconds for the process to end; its status when it has.
  std::optional<ExitStatus> wait_for(int ms);
  void terminate();  // SIGTERM
  void kill();       // SIGKILL
  // Ends the reader thread; the process is not touched.
  void stop_reading();
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  PipeProcess() = default;
  [[nodiscard]] static std::expected<std::unique_ptr<PipeProcess>, std::string> start(
      const std::string& program, const std::vector<std::string>& args, bool keep_stderr,
      OnMessageWithBody on_message, bool take_bodies);
  void read_loop();

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  OnMessageWithBody on_message_;
  bool take_bodies_ = false;
  std::thread reader_;
  std::mutex write_mutex_;
  std::optional<ExitStatus> status_;
};

}  // namespace qb::shell::chromium
