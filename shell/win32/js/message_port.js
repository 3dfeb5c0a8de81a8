// The native message port of every document: `ipc.postMessage(s)` hands the string
// to the engine's message channel. The channel's function is taken at load, so a
// page that replaces it later cannot come between; the global can be neither
// replaced nor changed.
(() => {
  const webview = window.chrome && window.chrome.webview;
  const post = webview && webview.postMessage;
  if (typeof post !== 'function') return;
  const call = Function.prototype.call.bind(post);
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({ postMessage: (s) => { call(webview, s); } }),
  });
})();
