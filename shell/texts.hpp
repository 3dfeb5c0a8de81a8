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
