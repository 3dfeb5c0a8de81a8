#pragma once
// The Linux engine: Debian's Chromium, started by us and driven over its DevTools
// pipe. One browser process per environment; its first webview is the app window
// the browser opens at start, so the window has no tabs or address bar.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "shell/engine.hpp"
#include "shell/environment.hpp"
#include "shell/event_loop.hpp"

namespace qb::shell::chromium {

inline constexpr std::string_view kDefaultExecutable = "/usr/lib/chromium/chromium";

struct ChromiumOptions {
  std::string executable = std::string(kDefaultExecutable);
  // Appended to the browser's command line (tests: headless-friendly switches).
  std::vector<std::string> extra_args;
  bool keep_stderr = false;  // let the browser's own diagnostics through
  bool trace = false;        // print the DevTools traffic on standard error
  // Benchmarks only: answer every request for the shell's hosts and every web message
  // with a canned reply made once, doing none of the shell's own work. The floor that
  // the real answers are measured against.
  bool null_interceptor = false;
  EnvLookup env;  // for the downloads folder
  // Tests only: the pauses before a page that keeps crashing is tried again (none:
  // the shell's own).
  std::vector<std::chrono::steady_clock::duration> retry_pauses;
};

// The options this process was started with: QUILLBROOK_CHROMIUM names another
// browser executable, QUILLBROOK_CHROMIUM_ARGS adds switches (separated by
// spaces), QUILLBROOK_CHROMIUM_LOG=1 keeps the browser's standard error,
// QUILLBROOK_TRACE=1 prints the DevTools traffic, QUILLBROOK_NULL_INTERCEPTOR=1
// answers with canned replies (benchmarks), QUILLBROOK_RETRY_PAUSES=<ms>,<ms>,...
// shortens the pauses before a page that keeps crashing is tried again. These exist for tests and
// the demo, and only builds configured with QUILLBROOK_TEST_HOOKS read them: a release build takes
// nothing from its environment that changes what it runs.
ChromiumOptions options_from_environment(const EnvLookup& env);

std::unique_ptr<Engine> make_chromium_engine(EventLoop& loop, ChromiumOptions options);

}  // namespace qb::shell::chromium
