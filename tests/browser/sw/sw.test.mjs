// The public service worker, run by real headless Chromium against a loopback
// stand-in of the business system's site.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../lib/chromium.mjs';
import { startSite, startOtherOrigin, CORE_ROUTES, FAILING_ROUTE, REDIRECTING_ROUTE } from './site.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceDir = process.env.QB_SOURCE_DIR || path.resolve(here, '../../..');
const publicDir = path.join(sourceDir, 'public');

// One browser for the file; each test gets a site of its own on a new port, so
// a new origin: no service worker, cache or permission carries over between tests.
let browser;
before(async () => {
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
});

async function setUp({ seedCaches = [] } = {}) {
  const site = await startSite({ publicDir });
  const page = await browser.context.newPage();
  const close = async () => {
    await page.close().catch(() => {});
    await site.close();
  };
  try {
    await page.goto(`${site.origin}/start`);
    await page.evaluate(async (names) => {
      for (const name of names) {
        const cache = await caches.open(name);
        await cache.put('/seeded', new Response('seeded'));
      }
    }, seedCaches);
    // Installed, activated and in control of this page, or a clear failure.
    const outcome = await page.evaluate(async () => {
      const controlled = new Promise((resolve) => {
        if (navigator.serviceWorker.controller) resolve('controlled');
        navigator.serviceWorker.addEventListener('controllerchange', () => resolve('controlled'), { once: true });
      });
      const registration = await navigator.serviceWorker.register('/sw.js');
      const worker = registration.installing || registration.waiting || registration.active;
      const redundant = new Promise((resolve) => {
        worker.addEventListener('statechange', () => worker.state === 'redundant' && resolve('installation failed'));
      });
      const late = new Promise((resolve) => setTimeout(() => resolve('timed out'), 15000));
      return Promise.race([controlled, redundant, late]);
    });
    assert.equal(outcome, 'controlled', 'service worker set-up');
    return { site, page, context: browser.context, close };
  } catch (e) {
    await close();
    throw e;
  }
}

// Cache name -> list of cached paths, as the page's origin sees them.
function cacheContents(page) {
  return page.evaluate(async () => {
    const out = {};
    for (const name of await caches.keys()) {
      const cache = await caches.open(name);
      out[name] = (await cache.keys()).map((r) => new URL(r.url).pathname + new URL(r.url).search).sort();
    }
    return out;
  });
}

const serialOf = (page) => page.locator('#serial').textContent();
const titleOf = (page) => page.title();

test('installation caches the core routes, skipping the one that fails and the one that redirects', { timeout: 60000 }, async () => {
  const t = await setUp();
  try {
    const caches = await cacheContents(t.page);
    const expected = CORE_ROUTES.filter((r) => r !== FAILING_ROUTE && r !== REDIRECTING_ROUTE).sort();
    assert.deepEqual(caches['quillbrook-pages-v2'], expected);
    // Both were tried all the same, and the redirect was followed: what came back was
    // the sign-in page's answer, not the route's own.
    assert.ok(t.site.state.hits.includes(`GET ${FAILING_ROUTE}`));
    assert.ok(t.site.state.hits.includes(`GET ${REDIRECTING_ROUTE}`));
    assert.ok(t.site.state.hits.includes('GET /login'));
    // The worker took over the open page without a reload.
    assert.equal(await t.page.evaluate(() => !!navigator.serviceWorker.controller), true);
  } finally {
    await t.close();
  }
});

test('activation deletes every cache whose name does not end in v2', { timeout: 60000 }, async () => {
  const t = await setUp({
    seedCaches: ['quillbrook-static-v1', 'quillbrook-pages-v1', 'someone-elses', 'keep-v2', 'v2-not-last'],
  });
  try {
    const names = Object.keys(await cacheContents(t.page)).sort();
    assert.deepEqual(names, ['keep-v2', 'quillbrook-pages-v2']);
  } finally {
    await t.close();
  }
});

test('navigations go to the network first and fall back to the cache when it is gone', { timeout: 60000 }, async () => {
  const t = await setUp();
  try {
    const { page, site } = t;
    // Live pages, whatever their status, and each answer replaces the cached copy.
    await page.goto(`${site.origin}/dashboard`);
    const first = await serialOf(page);
    await page.goto(`${site.origin}/dashboard`);
    const second = await serialOf(page);
    assert.notEqual(first, second);
    await page.goto(`${site.origin}/gone`);
    await page.goto(`${site.origin}/broken`);
    const pages = (await cacheContents(page))['quillbrook-pages-v2'];
    for (const p of ['/dashboard', '/gone', '/broken']) assert.ok(pages.includes(p), p);
    // The static cache is not used for pages.
    assert.equal((await cacheContents(page))['quillbrook-static-v2'], undefined);

    // The browser itself offline (the other tests take the server away instead).
    await t.context.setOffline(true);
    const mark = site.state.hits.length;
    // Visited: the last copy seen.
    await page.goto(`${site.origin}/dashboard`);
    assert.equal(await serialOf(page), second);
    // Never visited, but cached at installation.
    await page.goto(`${site.origin}/customers`);
    assert.equal(await titleOf(page), '/customers');
    // An error page is replayed like any other.
    const gone = await page.goto(`${site.origin}/gone`);
    assert.equal(gone.status(), 404);
    // Unknown, and the route that failed at installation: the offline page.
    await page.goto(`${site.origin}/somewhere/new`);
    assert.equal(await titleOf(page), '/offline');
    await page.goto(`${site.origin}${FAILING_ROUTE}`);
    assert.equal(await titleOf(page), '/offline');
    // The route that redirected at installation: a stored redirected answer would fail
    // the navigation outright; nothing stored gives the offline page.
    await page.goto(`${site.origin}${REDIRECTING_ROUTE}`);
    assert.equal(await titleOf(page), '/offline');
    assert.deepEqual(site.hitsSince(mark), []);
  } finally {
    await t.context.setOffline(false);
    await t.close();
  }
});

test('navigations fail like the network when not even the offline page is cached', { timeout: 60000 }, async () => {
  const t = await setUp();
  try {
    const { page, site } = t;
    await page.evaluate(async () => {
      const cache = await caches.open('quillbrook-pages-v2');
      await cache.delete('/offline');
    });
    site.state.down = true;
    await assert.rejects(page.goto(`${site.origin}/somewhere/new`));
  } finally {
    await t.close();
  }
});

// Fetch from the page, returning text, or "error" when the fetch fails.
const fetchText = (page, url, init) =>
  page.evaluate(
    async ([u, i]) => {
      try {
        const r = await fetch(u, i);
        return await r.text();
      } catch {
        return 'error';
      }
    },
    [url, init],
  );

// Waits until the static cache holds `text` for the path (the refresh runs after the answer).
async function untilCached(page, urlPath, text) {
  for (let i = 0; i < 100; i += 1) {
    const cached = await page.evaluate(async (p) => {
      const r = await (await caches.open('quillbrook-static-v2')).match(p);
      return r ? r.text() : null;
    }, urlPath);
    if (cached === text) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`${urlPath} never cached as ${JSON.stringify(text)}`);
}

test('static assets are stale-while-revalidate', { timeout: 60000 }, async () => {
  const t = await setUp();
  try {
    const { page, site } = t;
    assert.equal(await fetchText(page, '/static/app.js'), '// one\n');
    await untilCached(page, '/static/app.js', '// one\n');

    // Changed on the server: the cached copy answers at once, the new one replaces it.
    site.state.staticVersion = 'two';
    const mark = site.state.hits.length;
    assert.equal(await fetchText(page, '/static/app.js'), '// one\n');
    await untilCached(page, '/static/app.js', '// two\n');
    assert.deepEqual(site.hitsSince(mark), ['GET /static/app.js']);
    assert.equal(await fetchText(page, '/static/app.js'), '// two\n');

    // Paths under /icons/ count too, and failed answers are not kept.
    assert.equal((await fetchText(page, '/icons/icon-192.png')).length > 0, true);
    await untilCached(page, '/icons/icon-192.png', await fetchText(page, '/icons/icon-192.png'));
    assert.equal(await fetchText(page, '/static/missing.css'), 'not found');
    const kept = (await cacheContents(page))['quillbrook-static-v2'];
    assert.deepEqual(kept, ['/icons/icon-192.png', '/static/app.js']);

    // Upper-case suffixes are not static: no cache, no answer offline.
    assert.equal(await fetchText(page, '/static/APP.JS'), 'not found');

    site.state.down = true;
    assert.equal(await fetchText(page, '/static/app.js'), '// two\n');
    assert.equal(await fetchText(page, '/static/never-seen.js'), 'error');
  } finally {
    await t.close();
  }
});

test('API paths, other methods and other origins never touch the caches', { timeout: 60000 }, async () => {
  const t = await setUp();
  const other = await startOtherOrigin();
  try {
    const { page, site } = t;
    const before = await cacheContents(page);
    const mark = site.state.hits.length;
    await fetchText(page, '/api/products');
    await fetchText(page, '/api/sync.js');
    await fetchText(page, '/pos', { method: 'POST', body: 'sale' });
    await fetchText(page, '/static/app.js', { method: 'POST', body: 'x' });
    assert.equal(await fetchText(page, `${other.origin}/lib.js`), '// elsewhere\n');
    assert.deepEqual(await cacheContents(page), before);
    assert.deepEqual(site.hitsSince(mark).sort(), [
      'GET /api/products', 'GET /api/sync.js', 'POST /pos', 'POST /static/app.js',
    ]);
    assert.deepEqual(other.hits, ['GET /lib.js']);

    // Nothing stands in for them when the network is gone.
    site.state.down = true;
    assert.equal(await fetchText(page, '/api/products'), 'error');
  } finally {
    await other.close();
    await t.close();
  }
});

// The registration id the DevTools protocol needs to send events to the worker.
async function devtools(t) {
  const session = await t.context.newCDPSession(t.page);
  const registrationId = new Promise((resolve) => {
    session.on('ServiceWorker.workerRegistrationUpdated', ({ registrations }) => {
      const r = registrations.find((x) => x.scopeURL === `${t.site.origin}/` && !x.isDeleted);
      if (r) resolve(r.registrationId);
    });
  });
  await session.send('ServiceWorker.enable');
  return { session, registrationId: await registrationId };
}

const shownNotifications = (page) =>
  page.evaluate(async () => {
    const registration = await navigator.serviceWorker.ready;
    const list = await registration.getNotifications();
    const out = list.map((n) => ({ title: n.title, body: n.body, icon: n.icon, badge: n.badge, data: n.data }));
    list.forEach((n) => n.close());
    return out;
  });

async function untilNotifications(page, count) {
  for (let i = 0; i < 100; i += 1) {
    const shown = await page.evaluate(async () => (await (await navigator.serviceWorker.ready).getNotifications()).length);
    if (shown >= count) return shownNotifications(page);
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail('no notification shown');
}

test('push shows a notification, with defaults when it carries no usable data', { timeout: 60000 }, async () => {
  const t = await setUp();
  try {
    await t.context.grantPermissions(['notifications'], { origin: t.site.origin });
    const { session, registrationId } = await devtools(t);
    const icon = `${t.site.origin}/icons/icon-192.png`;
    const cases = [
      { data: '', expect: { title: 'Quillbrook', body: 'You have a new update.', url: '/' } },
      { data: 'not json', expect: { title: 'Quillbrook', body: 'You have a new update.', url: '/' } },
      { data: '{"title":"Stock low","url":"/inventory"}', expect: { title: 'Stock low', body: 'You have a new update.', url: '/inventory' } },
      { data: '{"body":"Sale synced","url":""}', expect: { title: 'Quillbrook', body: 'Sale synced', url: '/' } },
    ];
    for (const c of cases) {
      await session.send('ServiceWorker.deliverPushMessage', {
        origin: t.site.origin, registrationId, data: c.data,
      });
      const [shown] = await untilNotifications(t.page, 1);
      assert.deepEqual(shown, {
        title: c.expect.title, body: c.expect.body, icon, badge: icon, data: { url: c.expect.url },
      }, c.data);
    }
  } finally {
    await t.close();
  }
});

test('a notification click focuses an open window or opens one at its url', { timeout: 60000 }, async () => {
  const t = await setUp();
  try {
    // No protocol command clicks a notification, so the click is dispatched in the
    // worker itself, with the window-client calls recorded instead of performed
    // (a synthetic event may not open or focus windows).
    const worker = t.context.serviceWorkers().find((w) => w.url() === `${t.site.origin}/sw.js`);
    assert.ok(worker, 'service worker not found');
    const click = (data, windows) =>
      worker.evaluate(
        async ([d, count]) => {
          const calls = [];
          const fakeWindow = (i) => ({
            focus: async () => { calls.push(`focus ${i}`); },
            navigate: async (url) => { calls.push(`navigate ${i} ${url}`); return null; },
          });
          self.clients.matchAll = async (options) => {
            calls.push(`matchAll ${options.type} ${options.includeUncontrolled}`);
            return Array.from({ length: count }, (_, i) => fakeWindow(i));
          };
          self.clients.openWindow = async (url) => { calls.push(`open ${url}`); };
          const notification = { data: d, close: () => calls.push('close') };
          const event = new Event('notificationclick');
          event.notification = notification;
          const waits = [];
          event.waitUntil = (p) => waits.push(p);
          self.dispatchEvent(event);
          await Promise.all(waits);
          delete self.clients.matchAll;
          delete self.clients.openWindow;
          return calls;
        },
        [data, windows],
      );
    assert.deepEqual(await click(null, 0), ['close', 'matchAll window true', 'open /']);
    assert.deepEqual(await click({ url: '/pos' }, 0), ['close', 'matchAll window true', 'open /pos']);
    assert.deepEqual(await click({ url: '' }, 2), ['close', 'matchAll window true', 'navigate 0 /', 'focus 0']);
  } finally {
    await t.close();
  }
});

test('sync asks every window to send its sales, for its own tag only', { timeout: 60000 }, async () => {
  const t = await setUp();
  try {
    const { session, registrationId } = await devtools(t);
    await t.page.evaluate(() => {
      window.received = [];
      navigator.serviceWorker.addEventListener('message', (e) => window.received.push(e.data));
    });
    const sync = (tag) =>
      session.send('ServiceWorker.dispatchSyncEvent', { origin: t.site.origin, registrationId, tag, lastChance: false });
    const mark = t.site.state.hits.length;
    await sync('some-other-tag');
    await sync('quillbrook-sync-sales');
    await t.page.waitForFunction(() => window.received.length > 0);
    await new Promise((r) => setTimeout(r, 200));
    assert.deepEqual(await t.page.evaluate(() => window.received), [{ type: 'SYNC_SALES' }]);
    // The worker itself sends nothing.
    assert.deepEqual(t.site.hitsSince(mark), []);
  } finally {
    await t.close();
  }
});
