#pragma once
// What the engine makes of its browser process ending, and how answers meant for a
// browser that has ended are kept away from the one started after it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qb::shell::chromium {

// What is known when the browser's pipe closes.
struct BrowserEnd {
  bool clean = false;           // it exited with status 0
  bool creating = false;        // a webview was being made
  bool attached_any = false;    // it had shown us any target
  bool profile_locked = false;  // the profile's lock is in place
  bool restarting = false;      // it was started again after an earlier end
  bool windows_open = false;    // a webview made in full still has its window
};

enum class AfterEnd {
  HandedOver,      // this start went to the browser already running on the profile
  WindowsClosed,   // the user closed its last window: every window is gone
  CreationFailed,  // the webview being made fails, nothing else had been made
  RestartFailed,   // the start under way failed; it is tried again if allowed
  Restart,         // it died under us: start it again with every window
  Failed,          // it died with no window left to bring back
};

[[nodiscard]] AfterEnd after_browser_end(const BrowserEnd& end);

}  // namespace qb::shell::chromium
