#include "shell/win32/webview2/process_failure.hpp"

#include "shell/win32/webview2/abi.hpp"

namespace qb::webview2 {

AfterFailure after_process_failure(int kind, CrashRecovery::Clock::time_point now,
                                   PageFailures& page, CrashRecovery& browser_restarts) {
  switch (kind) {
    case kRenderProcessExited:
      return AfterFailure::RecoverPage;
    case kRenderProcessUnresponsive: {
      // Reported again every few seconds while it lasts; nothing is ended for it, the
      // page may yet come back.
      const bool new_episode =
          !page.last_unresponsive || now - *page.last_unresponsive >= kUnresponsiveEpisodeGap;
      page.last_unresponsive = now;
      return new_episode ? AfterFailure::ReportHang : AfterFailure::StillHanging;
    }
    case kBrowserProcessExited:
      return browser_restarts.should_recover(now) ? AfterFailure::RestartBrowser
                                                  : AfterFailure::GiveUp;
    default:
      return AfterFailure::Nothing;
  }
}

}  // namespace qb::webview2
