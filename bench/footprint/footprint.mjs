// Memory of the program's own process (the browser's processes left out): with its
// window open on the sign-in page, and after the page has made 50,000 invocations.
// Run under a display (xvfb-run). Usage: node footprint.mjs <program>
import http from 'node:http';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const program = process.argv[2];
const PORT = 47831;
const page = `<!doctype html><title>Sign in</title><script>
(async () => {
  const K = window.__KAVRI_INTERNALS__;
  const post = (name) => fetch('/mark/' + name, { method: 'POST' });
  await new Promise((r) => setTimeout(r, 2000));
  await post('open');
  await new Promise((r) => setTimeout(r, 3000));
  for (let done = 0; done < 50000; done += 1000)
    await Promise.all(Array.from({ length: 1000 }, () => K.invoke('plugin:window|set_title', { title: 'x' }).catch(() => {})));
  await new Promise((r) => setTimeout(r, 3000));
  await post('after');
})();
</script>`;
const marks = new Map();
const server = http.createServer((req, res) => {
  if (req.url.startsWith('/mark/')) {
    const resolve = marks.get(req.url.slice(6));
    if (resolve) resolve();
    res.writeHead(204).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': 'text/html' }).end(page);
});
await new Promise((r) => server.listen(PORT, '127.0.0.1', r));
const mark = (name) => new Promise((r) => marks.set(name, r));
const rss = (pid) => Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

const home = mkdtempSync(path.join(tmpdir(), 'qb-footprint-'));
const child = spawn(program, [], {
  env: { ...process.env, HOME: home, QUILLBROOK_CHROMIUM_ARGS: '--disable-gpu --disable-background-networking --disable-component-update --disable-sync --password-store=basic' },
  stdio: 'ignore',
});
const open = mark('open'), after = mark('after');
await open;
const atOpen = rss(child.pid);
await after;
const atEnd = rss(child.pid);
console.log(`footprint: ${atOpen.toFixed(1)} MiB with the window open, ${atEnd.toFixed(1)} MiB after 50,000 invocations`);
child.kill('SIGTERM');
await new Promise((r) => child.on('exit', r));
rmSync(home, { recursive: true, force: true });
server.close();
process.exit(0);
