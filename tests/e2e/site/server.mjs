// The stand-in for the business system during end-to-end tests: serves the
// sign-in page the program opens and collects what the pages report back.
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

export const SITE_HOST = '127.0.0.1';
export const SITE_PORT = 47831;

// Which page /login serves, and the headers that go with it.
const SCENARIOS = {
  bridge: { file: 'bridge.html', headers: {} },
  csp: { file: 'csp.html', headers: { 'Content-Security-Policy': "connect-src 'self'" } },
  storage: { file: 'storage.html', headers: {} },
  close: { file: 'close.html', headers: {} },
  resize: { file: 'resize.html', headers: {} },
  keys: { file: 'keys.html', headers: {} },
  dnd: { file: 'dnd.html', headers: {} },
  hostile: { file: 'hostile.html', headers: {} },
  'hostile-csp': { file: 'hostile.html', headers: { 'Content-Security-Policy': "connect-src 'self'" } },
  big: { file: 'big.html', headers: {} },
  frames: { file: 'frames.html', headers: {} },
  churn: { file: 'churn.html', headers: {} },
  differential: { file: 'differential.html', headers: {} },
  offline: { file: 'offline.html', headers: {} },
  escape: { file: 'escape.html', headers: {} },
  downloads: { file: 'downloads.html', headers: {} },
  'header-bytes': { file: 'header-bytes.html', headers: {} },
};

export async function startSite() {
  let scenario = 'bridge';
  const waiting = new Map(); // report name -> resolvers
  const reports = new Map(); // report name -> body
  const hits = new Map(); // path -> requests so far
  const routes = new Map(); // path -> a test's own handler

  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, `http://${SITE_HOST}:${SITE_PORT}`);
    hits.set(url.pathname, (hits.get(url.pathname) ?? 0) + 1);
    try {
      if (routes.has(url.pathname)) {
        await routes.get(url.pathname)(req, res);
        return;
      }
      if (req.method === 'POST' && url.pathname.startsWith('/report/')) {
        const name = url.pathname.slice('/report/'.length);
        let body = '';
        for await (const chunk of req) body += chunk;
        reports.set(name, JSON.parse(body));
        for (const resolve of waiting.get(name) ?? []) resolve(reports.get(name));
        waiting.delete(name);
        res.writeHead(204, { 'Access-Control-Allow-Origin': '*' }).end();
        return;
      }
      if (url.pathname === '/login') {
        const { file, headers } = SCENARIOS[scenario];
        const html = await readFile(path.join(here, file));
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', ...headers }).end(html);
        return;
      }
      if (url.pathname === '/report.js') {
        const js = await readFile(path.join(here, 'report.js'));
        res.writeHead(200, { 'Content-Type': 'text/javascript' }).end(js);
        return;
      }
      if (['/site-sw.js', '/offline-sw.js', '/escape-sw.js'].includes(url.pathname)) {
        const js = await readFile(path.join(here, url.pathname.slice(1)));
        res.writeHead(200, { 'Content-Type': 'text/javascript' }).end(js);
        return;
      }
      if (url.pathname === '/frame-burst') {
        const html = await readFile(path.join(here, 'frame-burst.html'));
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(html);
        return;
      }
      if (url.pathname === '/csp-frame') {
        const html = await readFile(path.join(here, 'csp-frame.html'));
        res.writeHead(200, {
          'Content-Type': 'text/html; charset=utf-8',
          'Content-Security-Policy': "connect-src 'self'",
        }).end(html);
        return;
      }
      if (url.pathname === '/escape-popup') {
        const html = await readFile(path.join(here, 'escape-popup.html'));
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(html);
        return;
      }
      if (url.pathname === '/frame') {
        const html = await readFile(path.join(here, 'frame.html'));
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(html);
        return;
      }
      if (req.method === 'POST' && url.pathname === '/sink') {
        for await (const _ of req);
        res.writeHead(204).end();
        return;
      }
      if (url.pathname === '/export.csv') {
        res.writeHead(200, {
          'Content-Type': 'text/csv',
          'Content-Disposition': 'attachment; filename="stock-export.csv"',
        }).end('sku,qty\nA-1,4\n');
        return;
      }
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
    } catch (err) {
      res.writeHead(500, { 'Content-Type': 'text/plain' }).end(String(err));
    }
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(SITE_PORT, SITE_HOST, resolve);
  });
  // Never keeps the test process alive by itself.
  server.unref();

  return {
    setScenario(name) {
      if (!SCENARIOS[name]) throw new Error(`no scenario ${name}`);
      scenario = name;
      reports.clear();
    },
    // Serves `pathname` with a test's own handler (req, res).
    route(pathname, handler) {
      routes.set(pathname, handler);
    },
    // How many requests for `pathname` the site has had.
    hits: (pathname) => hits.get(pathname) ?? 0,
    // The body a page posted to /report/<name> so far, if any.
    received: (name) => reports.get(name),
    // Resolves with the body a page posted to /report/<name>.
    report(name, timeoutMs = 45000) {
      if (reports.has(name)) return Promise.resolve(reports.get(name));
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no report "${name}" within ${timeoutMs} ms`)), timeoutMs);
        const list = waiting.get(name) ?? [];
        list.push((body) => {
          clearTimeout(timer);
          resolve(body);
        });
        waiting.set(name, list);
      });
    },
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        // A browser that keeps a connection open must not hold the test up.
        server.closeAllConnections();
      }),
  };
}
