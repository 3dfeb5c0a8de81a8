// The Linux entry point: the operating-system half of start-up (the context
// thread, signals, the Chromium engine). Arguments are ignored.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "app/platform_linux.hpp"
#include "app/startup.hpp"
#include "shell/chromium/chromium_engine.hpp"
#include "shell/runtime.hpp"

namespace {

// The runtime the signal watcher may reach: cleared when its loop has ended, since
// the runtime is destroyed soon after while the watcher lives on.
struct SignalTarget {
  std::mutex mutex;
  qb::shell::Runtime* runtime = nullptr;
};

// SIGTERM, SIGINT and SIGHUP close the windows like the close button does; the
// loop then ends on its own. A second signal ends the loop at once in case the
// engine no longer answers. Signals that come once the loop has ended find the
// program already on its way out.
void watch_signals(qb::shell::Runtime& runtime, sigset_t set) {
  auto target = std::make_shared<SignalTarget>();
  target->runtime = &runtime;
  runtime.on_run_event([target](const qb::shell::RunEvent& event) {
    if (!std::holds_alternative<qb::shell::RunExit>(event)) return;
    std::lock_guard g(target->mutex);
    target->runtime = nullptr;
  });
  std::thread([target, set] {
    int count = 0;
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      std::lock_guard g(target->mutex);
      if (target->runtime == nullptr) continue;
      qb::shell::Runtime& rt = *target->runtime;
      if (++count == 1) {
        rt.loop().post([&rt] { rt.request_close_all(); });
      } else {
        rt.loop().post([&rt] { rt.request_exit(0); });
      }
    }
  }).detach();
}

}  // namespace

int main() {
  // A browser that dies mid-write must not take us with it.
  signal(SIGPIPE, SIG_IGN);
  // Large bodies come and go (a message on the engine's pipe, the body it carries, its
  // decoded bytes). Left to itself the allocator raises the size it maps separately to
  // each such block it has freed, and the next ones then come from the heap, which
  // keeps what they leave: tens of MiB held for good after two 100 MB calls. A fixed
  // bound gives every block of 1 MiB or more back to the system when it is freed.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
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
      // The browser is found on the PATH or by a setting, never through a folder variable.
      .engine_folder_variable = {},
      .set_env = [](const std::string& name,
                    const std::string& value) -> std::expected<void, std::string> {
        if (setenv(name.c_str(), value.c_str(), 1) != 0)
          return std::unexpected(std::string(std::strerror(errno)));
        return {};
      },
      .executable_folder = qb::app::linux_platform::executable_folder,
      .make_engine =
          [env](qb::shell::EventLoop& loop) {
            return qb::shell::chromium::make_chromium_engine(
                loop, qb::shell::chromium::options_from_environment(env));
          },
      .runtime_created = [set](qb::shell::Runtime& runtime) { watch_signals(runtime, set); },
      .env = env,
      .app_data = {},  // the system's own record of it
  };
  return qb::app::run(platform);
}
