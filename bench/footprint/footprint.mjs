// Memory of the program's own process (the browser's processes left out): with its
// window open on the sign-in page, and after the page has made 50,000 invocations.
// Run under a display (xvfb-run). Prints one JSON line.
// Usage: node footprint.mjs <program>
import http from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { SWITCHES, spawnGroup, exited, killGroup } from '../common.mjs';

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
const child = spawnGroup(program, [], {
  env: { ...process.env, HOME: home, QUILLBROOK_CHROMIUM_ARGS: SWITCHES.join(' ') },
  stdio: 'ignore',
});
const done = exited(child);
const open = mark('open'), after = mark('after');
// A program that never gets there ends the run with no figure rather than hanging it.
const within = (p, s) => Promise.race([p, new Promise((_, no) => setTimeout(() => no(new Error('no mark in time')), s * 1000))]);
let atOpen = NaN, atEnd = NaN;
try {
  await within(open, 60);
  atOpen = rss(child.pid);
  await within(after, 600);
  atEnd = rss(child.pid);
} catch { /* reported as missing figures */ }
console.log(JSON.stringify({ figure: 'footprint.rss', unit: 'MiB', open: atOpen, after: atEnd, growth: atEnd - atOpen }));
child.kill('SIGTERM');
await Promise.race([done, new Promise((r) => setTimeout(r, 10000))]);
killGroup(child.pid, 'SIGKILL');
rmSync(home, { recursive: true, force: true });
server.close();
process.exit(0);
