// Drag-and-drop over the webview belongs to the shell, not the page. This script
// runs in an isolated world of the shell's own, before any page script, so its
// listeners come first and the page can neither see nor reach what it keeps:
// every drag event is stopped before the page's listeners, a drag that carries
// files shows the copy effect, and a drop of files is kept here for the shell to
// read (their paths and the point) through DevTools. No drop ever reaches the page.
(() => {
  'use strict';
  // The binding may reach this world after this script has run; the guard stands
  // either way, and a drop is reported only when the binding is there.
  const name = '__qbShellDrop';
  const includes = Function.prototype.call.bind(Array.prototype.includes);
  const hasFiles = (e) => !!e.dataTransfer && includes(e.dataTransfer.types, 'Files');
  const stop = (e) => {
    e.stopImmediatePropagation();
    e.preventDefault();
  };
  for (const type of ['dragenter', 'dragover', 'dragleave']) {
    addEventListener(
      type,
      (e) => {
        stop(e);
        if (e.dataTransfer) e.dataTransfer.dropEffect = hasFiles(e) ? 'copy' : 'none';
      },
      true,
    );
  }
  addEventListener(
    'drop',
    (e) => {
      stop(e);
      if (!hasFiles(e)) return;
      globalThis.__qbDropped = Array.from(e.dataTransfer.files);
      const binding = globalThis[name];
      if (typeof binding !== 'function') return;
      try {
        binding(JSON.stringify({ x: e.clientX, y: e.clientY }));
      } catch (_) {
        // The page is going away; nothing to take.
      }
    },
    true,
  );
})();
