// Test stand-in for the engine's native message port (the engine layer's own first
// script): hands each posted string to a DevTools binding. Like the real port it takes
// the binding at load, so later page scripts cannot come between.
(() => {
  const binding = window.__qbNativePost;
  if (typeof binding !== 'function') return; // a document of no test page
  // A document the engine gives no port, as some frames.
  if (new URLSearchParams(location.search).get('noport') === '1') return;
  const call = Function.prototype.call.bind(binding);
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({ postMessage: (s) => { call(undefined, `${s}`); } }),
  });
})();
