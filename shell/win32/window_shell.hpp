#pragma once
// The Windows engine: native top-level windows made from the shell's window
// description, each with a container child that fills its client area and holds
// the webview of a pluggable backend. Runs on the loop thread, which must have
// initialised OLE (the drop target needs it).
#include <windows.h>

#include <memory>

#include "shell/engine.hpp"
#include "shell/event_loop.hpp"
#include "shell/win32/webview_backend.hpp"

namespace qb::shell::win32 {

// The shell's own window class, used when a description names none.
inline constexpr const wchar_t* kWindowClass = L"QuillbrookWindow";
inline constexpr const wchar_t* kContainerClass = L"QuillbrookContainer";

std::unique_ptr<Engine> make_engine(EventLoop& loop, std::unique_ptr<WebviewBackend> backend);

}  // namespace qb::shell::win32
