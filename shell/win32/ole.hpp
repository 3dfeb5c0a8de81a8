#pragma once
// OLE on the loop thread. The drop target, the engine and the shell's own
// dialog need it; showing a window does not, so it is started once the first
// window is on the screen rather than before it.

namespace qb::shell::win32 {

// Makes the calling thread a single-threaded apartment with OLE, once; later
// calls do nothing. A failure is fatal: nothing that needs OLE could work.
void ensure_ole();

// Ends what ensure_ole started, if it started anything. Called once every object
// of the engine has gone.
void end_ole();

}  // namespace qb::shell::win32
