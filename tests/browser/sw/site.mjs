// A loopback stand-in for the business system's site: the public folder, pages
// for the core routes (one of them failing), an API, a static script whose
// content can be changed, and a switch that takes the whole network away.
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

const TYPES = {
  '.js': 'text/javascript',
  '.json': 'application/json',
  '.png': 'image/png',
  '.ico': 'image/png',
  '.webmanifest': 'application/manifest+json',
  '.md': 'text/markdown',
};

export const CORE_ROUTES = [
  '/offline', '/dashboard', '/pos', '/inventory', '/sales', '/customers',
  '/expenses', '/debts', '/expiry', '/loyalty', '/suppliers',
];
// The route whose page cannot be fetched at installation.
export const FAILING_ROUTE = '/debts';
// The route that sends a signed-out visitor to the sign-in page, as the real site does.
export const REDIRECTING_ROUTE = '/loyalty';

export async function startSite({ publicDir }) {
  const state = {
    down: false,
    hits: [], // "METHOD /path" of every request that reached the server
    counter: 0,
    staticVersion: 'one',
  };

  const page = (res, status, title) => {
    state.counter += 1;
    res.writeHead(status, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end(`<!doctype html><title>${title}</title><p id="serial">${state.counter}</p>`);
  };

  const server = http.createServer(async (req, res) => {
    if (state.down) {
      req.socket.destroy();
      return;
    }
    const url = new URL(req.url, 'http://127.0.0.1');
    state.hits.push(`${req.method} ${url.pathname}`);
    const p = url.pathname;
    if (p === FAILING_ROUTE) return page(res, 503, 'unavailable');
    if (p === REDIRECTING_ROUTE) {
      res.writeHead(302, { Location: '/login', 'Cache-Control': 'no-store' });
      return res.end();
    }
    if (CORE_ROUTES.includes(p) || p === '/' || p === '/login' || p === '/start') {
      return page(res, 200, p);
    }
    if (p === '/gone') return page(res, 404, 'gone');
    if (p === '/broken') return page(res, 500, 'broken');
    if (p.startsWith('/api/')) {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      return res.end(JSON.stringify({ serial: ++state.counter }));
    }
    if (p === '/static/app.js') {
      res.writeHead(200, { 'Content-Type': 'text/javascript', 'Cache-Control': 'no-store' });
      return res.end(`// ${state.staticVersion}\n`);
    }
    try {
      const file = path.join(publicDir, path.normalize(p).replace(/^([/\\])+/, ''));
      if (!file.startsWith(publicDir)) throw new Error('outside');
      const body = await readFile(file);
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    state,
    hitsSince(mark) {
      return state.hits.slice(mark);
    },
    async close() {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// Another origin: answers anything, with CORS so pages can read it.
export async function startOtherOrigin() {
  const hits = [];
  const server = http.createServer((req, res) => {
    hits.push(`${req.method} ${new URL(req.url, 'http://x').pathname}`);
    res.writeHead(200, { 'Content-Type': 'text/javascript', 'Access-Control-Allow-Origin': '*' });
    res.end('// elsewhere\n');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://localhost:${server.address().port}`,
    hits,
    async close() {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
