// A refused invocation (custom protocol and native channel) and a local-origin fetch,
// end to end through the real program and browser, against the same program with a
// null interceptor (QUILLBROOK_NULL_INTERCEPTOR=1: canned replies made once, none of
// the shell's work) on the same transport, pipe and page. Alternates the two.
// Each start of the program times, in the page: sequential calls (the median of
// CALLS / 10 batches of ten), then a burst of BURST calls made at once (until the
// last has answered).
// Run under a display (xvfb-run). Prints one JSON line per figure.
// Usage: node roundtrip.mjs <program> [rounds]
import http from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { SWITCHES, summary, spawnGroup, exited, killGroup } from '../common.mjs';
import { roundtripPage } from './page.mjs';

const program = process.argv[2];
const rounds = Number(process.argv[3] ?? 3);
const PORT = 47831;
const CALLS = 300;
const BURST = 10000;
const page = roundtripPage(CALLS, BURST);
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
  const child = spawnGroup(program, [], {
    env: { ...process.env, HOME: home, QUILLBROOK_NULL_INTERCEPTOR: nullMode ? '1' : '0', QUILLBROOK_CHROMIUM_ARGS: SWITCHES.join(' ') },
    stdio: 'ignore',
  });
  const done = exited(child);
  const r = await Promise.race([result, new Promise((x) => setTimeout(() => x({}), 180000))]);
  child.kill('SIGTERM');
  await Promise.race([done, new Promise((x) => setTimeout(x, 10000))]);
  killGroup(child.pid, 'SIGKILL');
  rmSync(home, { recursive: true, force: true });
  return r;
}

for (const m of ['custom', 'native']) {
  mode = m;
  const real = { invoke: [], fetch: [], burst: [] }, floor = { invoke: [], fetch: [], burst: [] };
  for (let i = 0; i < rounds; i++) {
    for (const nullMode of i % 2 ? [true, false] : [false, true]) {
      const r = await once(nullMode);
      const into = nullMode ? floor : real;
      for (const k of ['invoke', 'burst']) into[k].push(r[k] ?? NaN);
      if (m === 'custom') into.fetch.push(r.fetch ?? NaN);
    }
  }
  const line = (figure, what, unit = 'ms') => {
    const p = summary(real[what]), f = summary(floor[what]);
    console.log(JSON.stringify({ figure, unit, program: p, floor: f, ratio: p.median / f.median }));
  };
  line(`roundtrip.${m}.invoke`, 'invoke');
  if (m === 'custom') line('roundtrip.local_origin.sw_js', 'fetch');
  line(`roundtrip.${m}.burst`, 'burst');
}
server.close();
process.exit(0);
