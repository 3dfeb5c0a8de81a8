// The native message port of every document, and the window notifications the
// shell needs from the page. Chromium has no built-in web-message channel, so the
// shell installs a DevTools binding before any document exists; this script takes
// it off the global object and is the only code that calls it. Each message to the
// shell is one string whose first character says what it is:
//   m<text>  a web message       c  the page called window.close()
//   f / b    window focus / blur r  the window was resized
//   F / L    full screen entered / left
// The shell fills in the zoom-hotkeys setting (true or false) for each webview.
(() => {
  'use strict';
  const name = '__kavriEnginePort';
  const binding = globalThis[name];
  if (typeof binding !== 'function') return;
  try {
    delete globalThis[name];
  } catch (_) {
    // A binding that cannot be removed still works; the page could call it too,
    // which gains it nothing the port below does not already offer.
  }
  const call = Function.prototype.call.bind(binding);
  // Taken now: a page that replaces String later must not see what is sent.
  const toText = String;
  const send = (text) => {
    try {
      call(undefined, text);
    } catch (_) {
      // The page is going away; nothing to deliver to.
    }
  };

  const port = Object.freeze({
    postMessage(message) {
      send('m' + toText(message));
    },
  });
  Object.defineProperty(globalThis, 'ipc', {
    value: port,
    writable: false,
    enumerable: false,
    configurable: false,
  });

  // Developer tools stay closed, and keyboard and wheel zoom follow the webview's
  // setting. The browser lets a page keep these keys, so the first listener of
  // every document keeps them.
  const zoomHotkeys = __QB_ZOOM_HOTKEYS__;
  const pinchZoom = __QB_PINCH_ZOOM__;
  const devToolsEnabled = __QB_DEVTOOLS__;
  addEventListener(
    'keydown',
    (e) => {
      const key = e.key.length === 1 ? e.key.toUpperCase() : e.key;
      const devtools =
        key === 'F12' || (e.ctrlKey && e.shiftKey && (key === 'I' || key === 'J' || key === 'C'));
      const zoom = e.ctrlKey && !e.altKey && ['+', '=', '-', '_', '0'].includes(key);
      if ((devtools && !devToolsEnabled) || (zoom && !zoomHotkeys)) e.preventDefault();
    },
    true,
  );
  // Ctrl with the wheel zooms, and a touchpad's pinch comes as just such a wheel.
  if (!zoomHotkeys || !pinchZoom) {
    addEventListener(
      'wheel',
      (e) => {
        if (e.ctrlKey) e.preventDefault();
      },
      { capture: true, passive: false },
    );
  }

  if (globalThis.top !== globalThis) return;

  addEventListener('focus', () => send('f'));
  addEventListener('blur', () => send('b'));
  addEventListener('resize', () => send('r'));
  document.addEventListener('fullscreenchange', () => send(document.fullscreenElement ? 'F' : 'L'));
  // window.close() ends the view, not the window: the shell replaces the page with
  // an empty one and keeps the window open until the user closes it.
  globalThis.close = function close() {
    send('c');
  };
})();
