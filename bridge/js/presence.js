// Marks the page as running inside the desktop shell and creates the root object that
// the later scripts fill. A root object the page already has is kept.
Object.defineProperty(window, 'isKavri', { value: true });
if (!window.__KAVRI_INTERNALS__) {
  Object.defineProperty(window, '__KAVRI_INTERNALS__', { value: { plugins: {} } });
}
