#pragma once
// The Windows program's unrecoverable endings, all through qb::fatal: the report on
// standard error, then the fast-fail request. Without this an exception thrown out
// of a noexcept function, or a call of abort(), ends through the C runtime's own
// path, which in a GUI program shows its "Runtime Error" box or goes through error
// reporting instead.
//
// fatal_windows.cpp also replaces the C++ runtime's terminate handler; it must be
// linked into each program as an object of its own (not from a library, where the
// runtime's own handler could be picked instead).

namespace qb::app::windows_platform {

// Sends abort() through the same ending. Call first thing in the entry point.
void route_fatal_endings();

}  // namespace qb::app::windows_platform
