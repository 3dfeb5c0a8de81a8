// A service worker of the business site: asked by its page, it fetches from the
// local origin itself, so the shell must route requests of worker targets too.
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
self.addEventListener('message', (event) => {
  event.waitUntil((async () => {
    let seen;
    try {
      const res = await fetch('http://kavri.localhost/manifest.webmanifest');
      seen = { status: res.status, type: res.headers.get('content-type'), json: (await res.json()).name };
    } catch (err) {
      seen = 'failed: ' + err.name;
    }
    event.source.postMessage(seen);
  })());
});
