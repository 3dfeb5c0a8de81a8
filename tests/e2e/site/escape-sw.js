// A service worker of the business site whose script, on every start of the worker,
// first asks the local origin and invokes, before anything else of it runs. An installed
// worker starts from its cache as soon as the sign-in page is asked for.
const asked = (async () => {
  const seen = (promise) => promise.then(
    async (res) => `${res.status}: ${res.headers.get('content-type')}: ${(await res.text()).slice(0, 40)}`,
    (err) => `failed: ${err.name}`);
  return Promise.all([
    seen(fetch('http://kavri.localhost/manifest.webmanifest')),
    // Everything an invocation carries but the key, which a worker has not got: the shell
    // answers that with its refusal, after the preflight that the headers call for.
    seen(fetch('http://ipc.localhost/plugin%3Awindow%7Cset_title', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'Kavri-Callback': '1', 'Kavri-Error': '2' },
      body: '{}',
    })),
  ]);
})();
asked.then((answers) => fetch('/report/escape-worker', { method: 'POST', body: JSON.stringify(answers) }));
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
// A fetch handler, so that the browser starts the worker for the sign-in page.
self.addEventListener('fetch', () => {});
