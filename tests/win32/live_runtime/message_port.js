// The runtime's message port in every document, over the DevTools binding the
// runtime adds: `chrome.webview.postMessage(m)` sends m, and
// window.close() in the top document asks the host instead of closing. The binding
// is taken at once and removed from the page, so only this port can use it.
(() => {
  const binding = globalThis.__qbLiveChannel;
  if (typeof binding !== 'function') return;
  try {
    delete globalThis.__qbLiveChannel;
  } catch {
    // left in place; still only a way to post messages
  }
  const send = Function.prototype.call.bind(binding);
  const stringify = JSON.stringify;
  const webview = Object.freeze({
    // A string as it is (as the Linux engine's port sends it), anything else as JSON.
    postMessage(message) {
      send(globalThis, typeof message === 'string' ? 'm' + message : 'j' + stringify(message));
    },
    addEventListener() {},
    removeEventListener() {},
  });
  if (!globalThis.chrome) globalThis.chrome = {};
  Object.defineProperty(globalThis.chrome, 'webview', { value: webview, enumerable: true });
  if (globalThis === globalThis.top) {
    globalThis.close = function close() {
      send(globalThis, 'c');
    };
  }
})();
