#include "shell/chromium/browser_end.hpp"

namespace qb::shell::chromium {

AfterEnd after_browser_end(const BrowserEnd& end) {
  // A browser that ends at once and cleanly, before showing any target, while the
  // profile is locked, has handed this start to the browser that holds the lock.
  if (end.clean && end.creating && !end.attached_any && end.profile_locked)
    return AfterEnd::HandedOver;
  if (end.clean) return AfterEnd::WindowsClosed;
  if (end.restarting) return AfterEnd::RestartFailed;
  if (end.windows_open) return AfterEnd::Restart;
  // At the program's start the browser dying is the first webview's failure.
  if (end.creating) return AfterEnd::CreationFailed;
  return AfterEnd::Failed;
}

}  // namespace qb::shell::chromium
