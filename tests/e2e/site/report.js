// Shared by the test pages: posts what a page saw back to the site.
window.report = (name, body) =>
  fetch('/report/' + name, { method: 'POST', body: JSON.stringify(body) });

// Settles with the invocation's outcome as text, or "pending" when it has not
// settled within `ms`.
window.outcome = (promise, ms = 3000) =>
  Promise.race([
    promise.then((v) => 'ok: ' + JSON.stringify(v), (e) => 'error: ' + String(e)),
    new Promise((resolve) => setTimeout(() => resolve('pending'), ms)),
  ]);
