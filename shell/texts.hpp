#pragma once
// The shell's fixed texts, word for word, in one place.
#include <string_view>

namespace qb::shell {

inline constexpr std::string_view kLoopClosed = "the event loop has been closed";

// Window and webview creation.
inline constexpr std::string_view kInvalidProxyUrl = "Invalid proxy url";
inline constexpr std::string_view kFailedToCreateWindow = "failed to create window";
inline constexpr std::string_view kFailedToCreateWebview = "failed to create webview: ";
inline constexpr std::string_view kWebviewRuntimeMissing =
    "Could not find the webview runtime, make sure it is installed";
inline constexpr std::string_view kLabelTaken =
    "a window or webview with this label already exists: ";

// Fixed browser arguments of every environment that is not given its own.
inline constexpr std::string_view kDefaultBrowserArgs =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--autoplay-policy=no-user-gesture-required";

// The shell's own page, shown when a page's renderer keeps dying ({0}: the window's
// title; in the retry line, the time left before the next try).
inline constexpr std::string_view kStoppedRespondingHeading = "{0} stopped responding";
inline constexpr std::string_view kStoppedRespondingDetail =
    "Its page failed several times in a row, so it is no longer loaded again at once.";
inline constexpr std::string_view kStoppedRespondingRetry = "It is tried again by itself in {0}.";
inline constexpr std::string_view kTryAgain = "Try again";
inline constexpr std::string_view kOneMinute = "1 minute";
inline constexpr std::string_view kMinutes = "{0} minutes";
inline constexpr std::string_view kOneSecond = "1 second";
inline constexpr std::string_view kSeconds = "{0} seconds";
// Its heading when the window has no title.
inline constexpr std::string_view kTheBusinessSystem = "The business system";

// The missing-engine dialog. The engine on Linux is Debian's Chromium, so the
// dialog names it where the Windows edition names its runtime.
inline constexpr std::string_view kMissingEngineTitle = "Error";
inline constexpr std::string_view kMissingEngineText =
    "Could not find the Chromium browser engine.\n"
    "\n"
    "Make sure it is installed or install it from your distribution's packages "
    "(Debian: apt-get install chromium).\n"
    "\n"
    "You may have it installed somewhere else, but it is not available at "
    "/usr/lib/chromium/chromium.";

}  // namespace qb::shell
