#pragma once
// The backend used until the WebView2 engine is built in: the window and its
// container are real, the webview is nothing. Its availability is the runtime's
// registration with the system's updater, the documented way to find out whether
// a WebView2 runtime is installed.
#include <memory>

#include "shell/win32/webview_backend.hpp"

namespace qb::shell::win32 {

// True when a WebView2 runtime is registered for the machine or this user.
[[nodiscard]] bool webview2_runtime_registered();

// `available` decides what the backend answers; by default, the registration.
std::unique_ptr<WebviewBackend> make_stand_in_backend();
std::unique_ptr<WebviewBackend> make_stand_in_backend(bool available);

}  // namespace qb::shell::win32
