#pragma once
// The WebView2 engine behind the window shell: our own loader finds the installed
// runtime, and each window's container gets a controller and its webview, set up
// with the page side (message port, bridge scripts, the shell's hosts) before it
// loads anything.
#include <memory>

#include "shell/event_loop.hpp"
#include "shell/win32/webview_backend.hpp"

namespace qb::shell::win32 {

// The engine's target version, the interface version the shell is built against.
inline constexpr const wchar_t* kTargetBrowserVersion = L"143.0.3650.58";

std::unique_ptr<WebviewBackend> make_webview2_backend(EventLoop& loop);

}  // namespace qb::shell::win32
