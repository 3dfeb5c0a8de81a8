// Quillbrook service worker — offline application shell and static caching.
// The data (products, customers, sales queued offline) lives in the app's own
// IndexedDB store and is handled by the pages, not here: this worker ignores
// /api requests and never caches changes.
// Push needs server keys and a subscription store (later work); its handlers
// below are ready.

const VERSION = 'v2';
const STATIC_CACHE = `quillbrook-static-${VERSION}`;
const PAGE_CACHE = `quillbrook-pages-${VERSION}`;
const OFFLINE_URL = '/offline';

// Cached at install, so they open offline before their first visit.
const CORE_ROUTES = [
  '/offline', '/dashboard', '/pos', '/inventory', '/sales', '/customers',
  '/expenses', '/debts', '/expiry', '/loyalty', '/suppliers',
];

const STATIC_SUFFIX = /\.(css|js|png|jpg|jpeg|gif|svg|webp|woff|woff2|ico)$/;

function isStaticAsset(url) {
  const path = url.pathname;
  return path.startsWith('/_next/static/') || path.startsWith('/icons/') || STATIC_SUFFIX.test(path);
}

self.addEventListener('install', (event) => {
  event.waitUntil(
    (async () => {
      const cache = await caches.open(PAGE_CACHE);
      // One by one, and only a route's own good answer: a failing route, or one that
      // redirects (to sign-in, when signed out), is skipped. A stored redirected answer
      // would make the offline navigation fail instead of showing the offline page.
      await Promise.allSettled(
        CORE_ROUTES.map(async (route) => {
          const response = await fetch(route);
          if (response.ok && !response.redirected) await cache.put(route, response);
        }),
      );
      await self.skipWaiting();
    })(),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    (async () => {
      // Whoever made them, caches of other versions go.
      const names = await caches.keys();
      await Promise.all(names.filter((n) => !n.endsWith(VERSION)).map((n) => caches.delete(n)));
      await self.clients.claim();
    })(),
  );
});

self.addEventListener('message', (event) => {
  if (event.data === 'SKIP_WAITING') self.skipWaiting();
});

// Cached copy at once when there is one; the network refreshes it meanwhile.
async function staleWhileRevalidate(event) {
  const cache = await caches.open(STATIC_CACHE);
  const cached = await cache.match(event.request);
  const network = fetch(event.request)
    .then(async (response) => {
      if (response.ok) await cache.put(event.request, response.clone()).catch(() => {});
      return response;
    })
    .catch(() => cached);
  event.waitUntil(network);
  return cached || (await network) || Response.error();
}

// The live page on any answer, whatever its status; offline, its last copy
// or the offline page.
async function networkFirst(request) {
  const cache = await caches.open(PAGE_CACHE);
  try {
    const response = await fetch(request);
    await cache.put(request, response.clone()).catch(() => {});
    return response;
  } catch {
    return (await cache.match(request)) || (await cache.match(OFFLINE_URL)) || Response.error();
  }
}

self.addEventListener('fetch', (event) => {
  const { request } = event;
  // Leave data changes to the browser.
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  // The pages' data layer owns the API.
  if (url.pathname.startsWith('/api/')) return;
  if (isStaticAsset(url)) {
    event.respondWith(staleWhileRevalidate(event));
    return;
  }
  if (request.mode === 'navigate') event.respondWith(networkFirst(request));
});

self.addEventListener('push', (event) => {
  let payload = { title: 'Quillbrook', body: 'You have a new update.', url: '/' };
  if (event.data) {
    try {
      payload = { ...payload, ...event.data.json() };
    } catch {} // not JSON: the defaults stand
  }
  event.waitUntil(
    self.registration.showNotification(payload.title, {
      body: payload.body,
      icon: '/icons/icon-192.png',
      badge: '/icons/icon-192.png',
      data: { url: payload.url || '/' },
    }),
  );
});

self.addEventListener('notificationclick', (event) => {
  event.notification.close();
  const url = (event.notification.data && event.notification.data.url) || '/';
  event.waitUntil(
    (async () => {
      const windows = await self.clients.matchAll({ type: 'window', includeUncontrolled: true });
      for (const client of windows) {
        if ('focus' in client) {
          // An uncontrolled window cannot be navigated; focus it anyway.
          const target = (await client.navigate(url).catch(() => null)) || client;
          return target.focus();
        }
      }
      return self.clients.openWindow(url);
    })(),
  );
});

// Asks the pages to send their offline sales queue (they also do so when the
// window goes online); the worker itself sends nothing.
self.addEventListener('sync', (event) => {
  if (event.tag !== 'quillbrook-sync-sales') return;
  event.waitUntil(
    (async () => {
      const windows = await self.clients.matchAll({ type: 'window', includeUncontrolled: true });
      for (const client of windows) client.postMessage({ type: 'SYNC_SALES' });
    })(),
  );
});
