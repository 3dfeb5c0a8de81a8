// The Windows edition's round trips: Quillbrook.exe under Wine with the live runtime
// on Debian's Chromium (tests/win32/live_runtime), against the same program and
// runtime with the runtime answering the shell's hosts and native messages itself
// (QB_LIVE_NULL_ANSWER=1, the Linux engine's canned answers), on the same page as
// the Linux edition's round trips. Alternates the two. Prints one JSON line per figure.
// Run under a display (xvfb-run), with the windows preset built and its Wine template
// made. Usage: node roundtrip.mjs <windows build dir> [rounds]
import http from 'node:http';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { SWITCHES, summary } from '../common.mjs';
import { roundtripPage } from '../roundtrip/page.mjs';

const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
process.env.QB_WINDOWS_BUILD = path.resolve(process.argv[2] ?? path.join(source, 'build/windows'));
process.env.QB_SOURCE_DIR = source;
const windows = await import('../../tests/e2e/windows_edition.mjs');
const rounds = Number(process.argv[3] ?? 3);
const PORT = 47831;
const page = roundtripPage(300, 10000);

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
const broker = await windows.startBroker(SWITCHES.join(' '));

async function once(nullMode) {
  const home = mkdtempSync(path.join(tmpdir(), 'qb-rt-win-'));
  windows.makePrefix(home);
  const result = new Promise((r) => (onResult = r));
  const child = spawn('wine', [windows.PROGRAM], {
    env: { ...process.env, HOME: home, ...windows.programEnv(home, broker), QB_LIVE_NULL_ANSWER: nullMode ? '1' : '0' },
    stdio: 'ignore',
  });
  const done = new Promise((r) => child.on('exit', r));
  const r = await Promise.race([result, new Promise((x) => setTimeout(() => x({}), 180000))]);
  windows.closeWindow(home);
  await Promise.race([done, new Promise((x) => setTimeout(x, 10000))]);
  child.kill('SIGKILL');
  windows.endPrefix(home);
  for (const b of windows.browsersOfHome(home)) b.child.kill('SIGKILL');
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
  line(`windows_roundtrip.${m}.invoke`, 'invoke');
  if (m === 'custom') line('windows_roundtrip.local_origin.sw_js', 'fetch');
  line(`windows_roundtrip.${m}.burst`, 'burst');
}
windows.stopBroker();
server.close();
process.exit(0);
