// A small stand-in for the Quillbrook business system, for trying the desktop
// program on a machine without the real site. Serves a sign-in page on loopback
// and prints what the page reports, so it can be followed from a terminal too.
//   node server.mjs [port]      (default 47831, where the dev build points)
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const host = '127.0.0.1';
const port = Number(process.argv[2] || 47831);

const files = {
  '/login': ['login.html', 'text/html; charset=utf-8'],
  '/demo.css': ['demo.css', 'text/css'],
  '/demo.js': ['demo.js', 'text/javascript'],
};

const server = http.createServer(async (req, res) => {
  const { pathname } = new URL(req.url, `http://${host}:${port}`);
  if (req.method === 'POST' && pathname === '/demo-log') {
    let body = '';
    for await (const chunk of req) body += chunk;
    console.log(`demo page: ${body.slice(0, 500)}`);
    res.writeHead(204).end();
    return;
  }
  if (pathname === '/') {
    res.writeHead(302, { Location: '/login' }).end();
    return;
  }
  const entry = files[pathname];
  if (!entry) {
    res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
    return;
  }
  res.writeHead(200, { 'Content-Type': entry[1] }).end(await readFile(path.join(here, entry[0])));
});

server.listen(port, host, () => console.log(`demo site: http://${host}:${port}/login`));
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => server.close(() => process.exit(0)));
