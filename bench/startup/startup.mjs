// Start-up against the engine's own floor: the time from starting a process to the
// sign-in page's first request at the site, for the program and for a bare
// `chromium --app=<the same URL>` with the same switches, alternating the two, with a
// fresh profile each time and with a warm one. Run under a display (xvfb-run).
// Usage: node startup.mjs <program> [runs]
import http from 'node:http';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const program = process.argv[2];
const runs = Number(process.argv[3] ?? 10);
const CHROMIUM = '/usr/lib/chromium/chromium';
const PORT = 47831;
const URL = `http://127.0.0.1:${PORT}/login`;
const SWITCHES = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--password-store=basic'];
const FIXED = ['--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection',
  '--autoplay-policy=no-user-gesture-required'];

let onLogin = null;
const server = http.createServer((req, res) => {
  if (req.url.startsWith('/login') && onLogin) onLogin(process.hrtime.bigint());
  res.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><title>Sign in</title><p>ok');
});
await new Promise((r) => server.listen(PORT, '127.0.0.1', r));

async function once(kind, home) {
  const t0 = process.hrtime.bigint();
  const seen = new Promise((resolve) => (onLogin = resolve));
  let child;
  if (kind === 'program') {
    child = spawn(program, [], { env: { ...process.env, HOME: home, QUILLBROOK_CHROMIUM_ARGS: SWITCHES.join(' ') }, stdio: 'ignore' });
  } else {
    const args = [`--user-data-dir=${path.join(home, '.local/share/com.quillbrook.app')}`, '--no-first-run',
      '--no-default-browser-check', '--class=Quillbrook', ...FIXED, '--disable-extensions', '--window-size=1280,820',
      ...(process.getuid() === 0 ? ['--no-sandbox', '--test-type'] : []), ...SWITCHES, `--app=${URL}`];
    child = spawn(CHROMIUM, args, { stdio: 'ignore', detached: true });
  }
  const t1 = await Promise.race([seen, new Promise((r) => setTimeout(() => r(null), 30000))]);
  onLogin = null;
  if (kind === 'program') child.kill('SIGTERM');
  else process.kill(-child.pid, 'SIGTERM');
  await new Promise((r) => child.on('exit', r));
  await new Promise((r) => setTimeout(r, 300));
  return t1 === null ? NaN : Number(t1 - t0) / 1e6;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const results = {};
for (const profile of ['fresh', 'warm']) {
  const homes = { program: mkdtempSync(path.join(tmpdir(), 'qb-bench-')), chromium: mkdtempSync(path.join(tmpdir(), 'qb-bench-')) };
  if (profile === 'warm') for (const kind of ['program', 'chromium']) await once(kind, homes[kind]);
  const times = { program: [], chromium: [] };
  for (let i = 0; i < runs; i++) {
    for (const kind of i % 2 ? ['chromium', 'program'] : ['program', 'chromium']) {
      const home = profile === 'fresh' ? mkdtempSync(path.join(tmpdir(), 'qb-bench-')) : homes[kind];
      times[kind].push(await once(kind, home));
      if (profile === 'fresh') rmSync(home, { recursive: true, force: true });
    }
  }
  for (const kind of ['program', 'chromium']) rmSync(homes[kind], { recursive: true, force: true });
  results[profile] = times;
  const p = median(times.program), c = median(times.chromium);
  console.log(`start-up, ${profile} profile: program median ${p.toFixed(0)} ms (min ${Math.min(...times.program).toFixed(0)}), ` +
    `chromium --app median ${c.toFixed(0)} ms (min ${Math.min(...times.chromium).toFixed(0)}), ratio ${(p / c).toFixed(3)}`);
}
server.close();
process.exit(0);
