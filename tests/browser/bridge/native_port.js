// Test stand-in for the engine's native message port (the engine layer's own first
// script): hands each posted string to a Playwright binding.
Object.defineProperty(window, 'ipc', {
  value: Object.freeze({ postMessage: (s) => window.__qbNativePost(s) }),
});
