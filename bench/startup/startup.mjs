// Start-up against the engine's own floor: the time from starting a process to the
// sign-in page's first request at the site, for the program and for a bare
// `chromium --app=<the same URL>` with the same switches, alternating the two, with a
// fresh profile each time and with a warm one. Then the program's own work before it
// starts the browser: the program is pointed at a stand-in browser (exec_stamp) that
// notes when it was started, against that stand-in started directly (the floor: the
// cost of starting any process from here).
// Run under a display (xvfb-run). Prints one JSON line per figure.
// Usage: node startup.mjs <program> <exec_stamp> [runs]
import http from 'node:http';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { CHROMIUM, SWITCHES, median, summary, killGroup, exited } from '../common.mjs';

const program = process.argv[2];
const stamp = process.argv[3];
const runs = Number(process.argv[4] ?? 10);
const PORT = 47831;
const URL = `http://127.0.0.1:${PORT}/login`;
const FIXED = ['--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection',
  '--autoplay-policy=no-user-gesture-required'];

let onLogin = null;
const server = http.createServer((req, res) => {
  if (req.url.startsWith('/login') && onLogin) onLogin(process.hrtime.bigint());
  res.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><title>Sign in</title><p>ok');
});
await new Promise((r) => server.listen(PORT, '127.0.0.1', r));

// Both sides get a process group of their own, so the whole browser goes with it.
async function once(kind, home) {
  const seen = new Promise((resolve) => (onLogin = resolve));
  let child;
  const t0 = process.hrtime.bigint();
  if (kind === 'program') {
    child = spawn(program, [], { env: { ...process.env, HOME: home, QUILLBROOK_CHROMIUM_ARGS: SWITCHES.join(' ') }, stdio: 'ignore', detached: true });
  } else {
    // 'pipe': the same browser with a DevTools pipe open and nothing said on it, as the
    // program must start it: what the pipe alone costs the browser's start.
    const pipe = kind === 'pipe';
    const args = [`--user-data-dir=${path.join(home, '.local/share/com.quillbrook.app')}`, '--no-first-run',
      '--no-default-browser-check', '--class=Quillbrook', ...FIXED, '--disable-extensions', '--window-size=1280,820',
      ...(process.getuid() === 0 ? ['--no-sandbox', '--test-type'] : []), ...SWITCHES,
      ...(pipe ? ['--remote-debugging-pipe'] : []), `--app=${URL}`];
    child = spawn(CHROMIUM, args, { stdio: pipe ? ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] : 'ignore', detached: true });
    if (pipe) child.stdio[4].resume();
  }
  const done = exited(child);
  const t1 = await Promise.race([seen, new Promise((r) => setTimeout(() => r(null), 30000))]);
  onLogin = null;
  // The program closes its browser in order on SIGTERM; the bare browser is ended.
  if (kind === 'program') child.kill('SIGTERM');
  else killGroup(child.pid, 'SIGTERM');
  await Promise.race([done, new Promise((r) => setTimeout(r, 10000))]);
  killGroup(child.pid, 'SIGKILL');
  await new Promise((r) => setTimeout(r, 300));
  return t1 === null ? NaN : Number(t1 - t0) / 1e6;
}

for (const profile of ['fresh', 'warm']) {
  const kinds = ['program', 'chromium', 'pipe'];
  const homes = Object.fromEntries(kinds.map((kind) => [kind, mkdtempSync(path.join(tmpdir(), 'qb-bench-'))]));
  if (profile === 'warm') for (const kind of kinds) await once(kind, homes[kind]);
  const times = { program: [], chromium: [], pipe: [] };
  for (let i = 0; i < runs; i++) {
    // Each side goes first, second and third in turn.
    for (const kind of [...kinds.slice(i % 3), ...kinds.slice(0, i % 3)]) {
      const home = profile === 'fresh' ? mkdtempSync(path.join(tmpdir(), 'qb-bench-')) : homes[kind];
      times[kind].push(await once(kind, home));
      if (profile === 'fresh') rmSync(home, { recursive: true, force: true });
    }
  }
  for (const kind of kinds) rmSync(homes[kind], { recursive: true, force: true });
  const p = summary(times.program), c = summary(times.chromium), piped = summary(times.pipe);
  console.log(JSON.stringify({ figure: `startup.${profile}`, unit: 'ms', program: p, floor: c, ratio: p.median / c.median }));
  console.log(JSON.stringify({ figure: `startup.${profile}.pipe`, unit: 'ms', program: p, floor: piped, ratio: p.median / piped.median,
    pipe_cost: piped.median / c.median }));
}
server.close();

// The program's own work before the browser is started.
const stampFile = path.join(mkdtempSync(path.join(tmpdir(), 'qb-stamp-')), 'stamp');
async function stamped(kind) {
  const home = mkdtempSync(path.join(tmpdir(), 'qb-bench-'));
  const env = { ...process.env, HOME: home, QB_STAMP_FILE: stampFile, QUILLBROOK_CHROMIUM: stamp, QUILLBROOK_CHROMIUM_ARGS: SWITCHES.join(' ') };
  delete env.QB_STAMP_EXEC;
  rmSync(stampFile, { force: true });
  const t0 = process.hrtime.bigint();
  const child = spawn(kind === 'program' ? program : stamp, [], { env, stdio: 'ignore', detached: true });
  const done = exited(child);
  // With no browser behind the stand-in, the program finds its engine gone and ends.
  await Promise.race([done, new Promise((r) => setTimeout(r, 10000))]);
  killGroup(child.pid, 'SIGKILL');
  rmSync(home, { recursive: true, force: true });
  let at;
  try { at = BigInt(readFileSync(stampFile, 'utf8').trim()); } catch { return NaN; }
  return Number(at - t0) / 1e6;
}
const pre = { program: [], floor: [] };
await stamped('program');
await stamped('floor');
for (let i = 0; i < 4 * runs; i++) {
  for (const kind of i % 2 ? ['floor', 'program'] : ['program', 'floor']) pre[kind].push(await stamped(kind));
}
rmSync(path.dirname(stampFile), { recursive: true, force: true });
const pp = summary(pre.program), pf = summary(pre.floor);
console.log(JSON.stringify({ figure: 'startup.before_spawn', unit: 'ms', program: pp, floor: pf,
  ratio: pp.median / pf.median, own: pp.median - pf.median, own_least: pp.min - pf.min }));
process.exit(0);
