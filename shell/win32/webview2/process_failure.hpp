#pragma once
// What the engine makes of one of its processes failing (the webview's
// ProcessFailed event), as the Linux engine's browser_end does of its browser
// ending: the page's renderer dying goes to the view's recovery (the shell's,
// shared with the Linux engine), a hang is reported once, the browser process is
// started again, but not without end. Pure bookkeeping; the backend carries the
// answer out.
#include <chrono>
#include <optional>

#include "shell/crash_recovery.hpp"

namespace qb::webview2 {

using shell::CrashRecovery;

// Unresponsive reports closer together than this belong to one episode.
inline constexpr auto kUnresponsiveEpisodeGap = std::chrono::seconds(30);

// What one webview has seen of its own page's hangs.
struct PageFailures {
  std::optional<CrashRecovery::Clock::time_point> last_unresponsive;
};

enum class AfterFailure {
  RecoverPage,     // the page's renderer ended: the view's recovery decides what comes
  ReportHang,      // the page stopped responding: a new episode, said once
  StillHanging,    // the same episode reported again: nothing to say
  RestartBrowser,  // the browser process ended: start the engine again
  GiveUp,          // it keeps ending: the program ends
  Nothing,         // a frame's renderer, the GPU, a utility process: the engine makes them again
};

// A failure of `kind` (the engine's process-failed kind; anything unknown is left to
// the engine) at `now`, in a webview with `page`'s history, under a browser restarted
// as `browser_restarts` holds. A restart it allows is counted there.
[[nodiscard]] AfterFailure after_process_failure(int kind, CrashRecovery::Clock::time_point now,
                                                 PageFailures& page,
                                                 CrashRecovery& browser_restarts);

}  // namespace qb::webview2
