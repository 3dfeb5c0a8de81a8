/*
 * Reports a missing browser engine on standard error and, given a non-empty DISPLAY and an
 * executable xmessage, in a forked message box the caller waits on.
 */
#include "shell/chromium/missing_engine_dialog.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "shell/texts.hpp"

namespace qb::shell::chromium {

void show_missing_engine_dialog(const EnvLookup& env) {
  std::fprintf(stderr, "%.*s\n\n%.*s\n", static_cast<int>(kMissingEngineTitle.size()),
               kMissingEngineTitle.data(), static_cast<int>(kMissingEngineText.size()),
               kMissingEngineText.data());
  std::fflush(stderr);
  auto display = env ? env("DISPLAY") : std::nullopt;
  if (!display || display->empty() || ::access("/usr/bin/xmessage", X_OK) != 0) return;
  // Copied into strings before the fork so the child has NUL-terminated text to pass to execl.
  std::string title(kMissingEngineTitle);
  std::string text(kMissingEngineText);
  pid_t pid = ::fork();
  if (pid == 0) {
    sigset_t none;
    // Cleared so xmessage does not inherit any signals this process has blocked.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The toolkit's font warnings are no help to anyone reading our report.
    if (int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, 2);
    ::execl("/usr/bin/xmessage", "xmessage", "-center", "-title", title.c_str(), "-buttons", "OK:0",
            "-default", "OK", text.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid > 0) {
    int st = 0;
    // Retried on EINTR so a signal does not end the wait before the box is dismissed.
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace qb::shell::chromium
