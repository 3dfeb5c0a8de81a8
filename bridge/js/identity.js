// The labels of the window and webview this document lives in.
Object.defineProperty(window.__KAVRI_INTERNALS__, 'metadata', {
  value: {
    currentWindow: { label: __QB_WINDOW_LABEL__ },
    currentWebview: { label: __QB_WEBVIEW_LABEL__ },
  },
});
