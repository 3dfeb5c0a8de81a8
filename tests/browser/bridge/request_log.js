// Test stand-in, run before the page scripts (so the bridge takes this fetch as its
// own): records, synchronously, the command of every request to the "ipc" host in
// window.__qbSent. The request itself still goes to the shell.
(() => {
  const original = window.fetch;
  const sent = [];
  Object.defineProperty(window, '__qbSent', { value: sent });
  window.fetch = function fetch(url, init) {
    const parsed = new URL(String(url), location.href);
    if (parsed.hostname === 'ipc.localhost') sent.push(decodeURIComponent(parsed.pathname.slice(1)));
    return original.call(this, url, init);
  };
})();
