// Put around each script the shell gives a document when the engine passes the shell
// the requests of the top-level document and of frames of its origin only (a runtime
// without request source kinds). A frame of another origin would reach the shell's
// hosts over the network instead, with the invoke key in its calls' headers, to
// whatever listens on the loopback address: such a frame gets none of the shell's
// scripts. The placeholder below is replaced by the script.
if ((() => {
  try {
    return window.top === window || window.top.origin === window.origin;
  } catch (e) {
    // Another origin's window refuses to be read.
    return false;
  }
})()) {
  __QB_GUARDED_SCRIPT__;
}
