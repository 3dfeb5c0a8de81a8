// A service worker of the business site that keeps the sign-in page for offline use
// and hands it over from its cache on later starts.
self.addEventListener('install', (event) => {
  event.waitUntil(caches.open('sign-in').then((cache) => cache.add('/login')));
  self.skipWaiting();
});
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (event) => {
  if (event.request.mode !== 'navigate') return;
  event.respondWith(caches.match('/login').then((kept) => kept ?? fetch(event.request)));
});
