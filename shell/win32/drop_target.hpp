#pragma once
// The shell's own OLE drop target for a webview's windows: a drag that carries a
// file list is accepted as a copy and its paths and point are handed to the shell;
// any other drag is refused, so nothing is ever dropped into the page.
#include <windows.h>
// After windows.h, which it needs:
#include <ole2.h>

#include <functional>
#include <string>
#include <vector>

namespace qb::shell::win32 {

// Paths in full and the point in the container's client coordinates (physical).
using DropHandler = std::function<void(std::vector<std::string> paths, POINT client_point)>;

// Registers a new drop target on every child window of `container`, revoking the
// target each had. The thread must have initialised OLE. Returns how many windows
// got the target.
int replace_drop_targets(HWND container, DropHandler on_drop);

// One drop target for windows inside `container`, holding one reference for the
// caller. replace_drop_targets() makes one per window.
IDropTarget* make_file_drop_target(HWND container, DropHandler on_drop);

// The file list of a data object; empty when it carries none.
std::vector<std::string> dropped_files(IDataObject* data);

}  // namespace qb::shell::win32
