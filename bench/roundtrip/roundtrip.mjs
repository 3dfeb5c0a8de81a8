// A refused invocation (custom protocol and native channel) and a local-origin fetch,
// end to end through the real program and browser, against the same program with a
// null interceptor (QUILLBROOK_NULL_INTERCEPTOR=1: canned replies made once, none of
// the shell's work) on the same transport, pipe and page. Alternates the two.
// Run under a display (xvfb-run). Usage: node roundtrip.mjs <program> [rounds]
import http from 'node:http';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const program = process.argv[2];
const rounds = Number(process.argv[3] ?? 3);
const PORT = 47831;
const CALLS = 300;
const page = `<!doctype html><title>Sign in</title><script>
(async () => {
  const K = window.__KAVRI_INTERNALS__;
  const median = (xs) => xs.sort((a, b) => a - b)[xs.length >> 1];
  const time = async (n, f) => { const t = []; for (let i = 0; i < n; i++) { const t0 = performance.now(); await f(); t.push(performance.now() - t0); } return median(t); };
  await new Promise((r) => setTimeout(r, 1500));
  const r = {};
  // The first call on a blocking page fails over to the native channel; not timed.
  await K.invoke('plugin:window|set_title', { title: 'x' }).catch(() => {});
  r.invoke = await time(${CALLS}, () => K.invoke('plugin:window|set_title', { title: 'x' }).catch(() => {}));
  if (!window.BLOCKED) r.fetch = await time(${CALLS}, () => fetch('http://kavri.localhost/sw.js').then((x) => x.arrayBuffer()));
  await fetch('/result', { method: 'POST', body: JSON.stringify(r) });
})();
</script>`;
let mode = 'custom';
let onResult = null;
const server = http.createServer(async (req, res) => {
  if (req.url === '/result') {
    let body = '';
    for await (const c of req) body += c;
    res.writeHead(204).end();
    onResult?.(JSON.parse(body));
    return;
  }
  const blocked = mode === 'native';
  res.writeHead(200, { 'Content-Type': 'text/html', ...(blocked ? { 'Content-Security-Policy': "connect-src 'self'" } : {}) })
    .end(blocked ? page.replace('<script>', '<script>window.BLOCKED = true;') : page);
});
await new Promise((r) => server.listen(PORT, '127.0.0.1', r));

async function once(nullMode) {
  const home = mkdtempSync(path.join(tmpdir(), 'qb-rt-'));
  const result = new Promise((r) => (onResult = r));
  const child = spawn(program, [], {
    env: { ...process.env, HOME: home, QUILLBROOK_NULL_INTERCEPTOR: nullMode ? '1' : '0',
      QUILLBROOK_CHROMIUM_ARGS: '--disable-gpu --disable-background-networking --disable-component-update --disable-sync --password-store=basic' },
    stdio: 'ignore',
  });
  const r = await result;
  child.kill('SIGTERM');
  await new Promise((x) => child.on('exit', x));
  rmSync(home, { recursive: true, force: true });
  return r;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
for (const m of ['custom', 'native']) {
  mode = m;
  const real = { invoke: [], fetch: [] }, floor = { invoke: [], fetch: [] };
  for (let i = 0; i < rounds; i++) {
    for (const nullMode of i % 2 ? [true, false] : [false, true]) {
      const r = await once(nullMode);
      const into = nullMode ? floor : real;
      into.invoke.push(r.invoke);
      if (r.fetch !== undefined) into.fetch.push(r.fetch);
    }
  }
  const line = (what, a, b) => `${what}: program ${median(a).toFixed(2)} ms, null interceptor ${median(b).toFixed(2)} ms, ratio ${(median(a) / median(b)).toFixed(3)}`;
  console.log(line(`refused invocation over the ${m === 'custom' ? 'custom protocol' : 'native channel'}`, real.invoke, floor.invoke));
  if (real.fetch.length) console.log(line('kavri.localhost/sw.js fetch', real.fetch, floor.fetch));
}
server.close();
process.exit(0);
