// Memory of the program's own process (the browser's processes left out): with its
// window open on the sign-in page, and after the page has made 50,000 invocations.
// Then the peak while one large invocation body of each kind travels (a JSON text of
// 100 MiB that is one long string, one of 100 MiB that is many small values, and
// 100 MiB of raw bytes): the process's high-water mark, reset before each body, above
// its resident size just before it, as a multiple of the body.
// Run under a display (xvfb-run). Prints one JSON line per figure.
// Usage: node footprint.mjs <program>
import http from 'node:http';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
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
  const MiB = 1 << 20, size = 100 * MiB;
  const bodies = {
    // {"text":"xx…"}: one string of the rest.
    json_string: () => ({ text: 'x'.repeat(size - 11) }),
    // {"rows":[1234567,…]}: eight bytes a value, the first padded to the exact size.
    json_values: () => {
      const rows = new Array((size - 10) >> 3).fill(1234567);
      rows[0] = Number('1'.repeat(7 + ((size - 10) & 7)));
      return { rows };
    },
    raw_bytes: () => new Uint8Array(size).fill(7),
  };
  for (const [name, make] of Object.entries(bodies)) {
    let payload = make();
    const length = payload instanceof Uint8Array ? payload.length : JSON.stringify(payload).length;
    await post('ready-' + name + '?' + length);
    await fetch('/go');
    await K.invoke('plugin:window|set_title', payload).catch(() => {});
    payload = null;
    await post('done-' + name);
  }
})();
</script>`;
const marks = new Map();
// The page's /go is answered once the high-water mark has been reset for its next body,
// whichever of the two comes first.
let waiting = null, opened = false;
const go = () => { if (waiting) { waiting.writeHead(204).end(); waiting = null; } else opened = true; };
const server = http.createServer((req, res) => {
  if (req.url === '/go') {
    if (opened) { opened = false; res.writeHead(204).end(); } else waiting = res;
    return;
  }
  if (req.url.startsWith('/mark/')) {
    const [name, value] = req.url.slice(6).split('?');
    const resolve = marks.get(name);
    if (resolve) resolve(Number(value));
    res.writeHead(204).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': 'text/html' }).end(page);
});
await new Promise((r) => server.listen(PORT, '127.0.0.1', r));
const mark = (name) => new Promise((r) => marks.set(name, r));
const status = (pid, field) => Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
const rss = (pid) => status(pid, 'VmRSS');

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
const large = [];
try {
  await within(open, 60);
  atOpen = rss(child.pid);
  const ready = mark('ready-json_string');
  await within(after, 600);
  atEnd = rss(child.pid);
  let next = ready;
  for (const [name, following] of [['json_string', 'json_values'], ['json_values', 'raw_bytes'], ['raw_bytes', null]]) {
    const body = await within(next, 120);
    const finished = mark('done-' + name);
    if (following) next = mark('ready-' + following);
    const idle = rss(child.pid);
    // Writing 5 resets the high-water mark of the resident size to the size now.
    writeFileSync(`/proc/${child.pid}/clear_refs`, '5');
    const began = performance.now();
    go();
    await within(finished, 300);
    // From letting the page call to its mark after the answer.
    const seconds = (performance.now() - began) / 1000;
    const peak = status(child.pid, 'VmHWM');
    large.push({ figure: `footprint.large.${name}`, unit: 'MiB', body: body / 1048576, idle, peak, above: peak - idle, ratio: (peak - idle) / (body / 1048576), seconds });
  }
} catch { /* reported as missing figures */ }
console.log(JSON.stringify({ figure: 'footprint.rss', unit: 'MiB', open: atOpen, after: atEnd, growth: atEnd - atOpen }));
for (const f of large) console.log(JSON.stringify(f));
child.kill('SIGTERM');
await Promise.race([done, new Promise((r) => setTimeout(r, 10000))]);
killGroup(child.pid, 'SIGKILL');
rmSync(home, { recursive: true, force: true });
server.close();
process.exit(0);
