// The Linux entry point: the operating-system half of start-up (the context
// thread, signals, the Chromium engine). Arguments are ignored.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/platform_linux.hpp"
#include "app/startup.hpp"
#include "shell/chromium/chromium_engine.hpp"
#include "shell/runtime.hpp"

namespace {

// SIGTERM, SIGINT and SIGHUP close the windows like the close button does; the
// loop then ends on its own. A second signal ends the program at once in case the
// engine no longer answers.
void watch_signals(qb::shell::Runtime& runtime, sigset_t set) {
  std::thread([&runtime, set] {
    int count = 0;
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (++count == 1) {
        runtime.loop().post([&runtime] { runtime.request_close_all(); });
      } else {
        runtime.loop().post([&runtime] { runtime.request_exit(0); });
      }
    }
  }).detach();
}

}  // namespace

int main() {
  // A browser that dies mid-write must not take us with it.
  signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  // Blocked before any thread starts, so only the watcher ever receives them.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  auto env = qb::shell::process_env();
  qb::app::Platform platform{
      .run_on_context_thread = qb::app::linux_platform::run_on_context_thread,
      .set_env = [](const std::string& name, const std::string& value) -> std::expected<void, std::string> {
        if (setenv(name.c_str(), value.c_str(), 1) != 0) return std::unexpected(std::string(std::strerror(errno)));
        return {};
      },
      .executable_folder = qb::app::linux_platform::executable_folder,
      .make_engine = [env](qb::shell::EventLoop& loop) {
        return qb::shell::chromium::make_chromium_engine(loop, qb::shell::chromium::options_from_environment(env));
      },
      .runtime_created = [set](qb::shell::Runtime& runtime) { watch_signals(runtime, set); },
      .env = env,
  };
  return qb::app::run(platform);
}
