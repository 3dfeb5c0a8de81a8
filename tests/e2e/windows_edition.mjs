// The Windows edition for the end-to-end suite: Quillbrook.exe under Wine, with the
// live runtime (tests/win32/live_runtime) on Debian's Chromium. Each start gets a
// Wine prefix of its own; the browsers the runtime asks for are started here, by
// the broker, so that this side owns their processes (a Wine program gets no usable
// handle on a Linux process it starts) and can end or kill them.
import http from 'node:http';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const BUILD = process.env.QB_WINDOWS_BUILD;
const SOURCE = process.env.QB_SOURCE_DIR;
export const PROGRAM = BUILD && path.join(BUILD, 'tests/win32/live_runtime/e2e/Quillbrook.exe');
const CHROMIUM = process.env.QB_LIVE_CHROMIUM ?? '/usr/bin/chromium';

// The browsers the broker started, newest last: pid, profile, and the child.
export const browsers = [];

let broker;
export async function startBroker(switches) {
  const server = http.createServer(async (req, res) => {
    let body = '';
    for await (const chunk of req) body += chunk;
    if (req.method !== 'POST' || req.url !== '/browser') {
      res.writeHead(404).end();
      return;
    }
    try {
      const ask = JSON.parse(body);
      const port = await startBrowser(ask, switches);
      // With its length: the runtime reads exactly that much.
      const answer = JSON.stringify({ port, pid: browsers.at(-1).pid });
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(answer) })
        .end(answer);
    } catch (err) {
      console.error(`broker: ${err.message}`);
      res.writeHead(500).end(String(err));
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  broker = server;
  return server.address().port;
}

export function stopBroker() {
  for (const b of browsers) if (alive(b)) b.child.kill('SIGKILL');
  broker?.close();
}

async function startBrowser({ userDataDir, arguments: extra, language }, switches) {
  // A browser killed on this profile is reaped first: while its process is there,
  // even as a zombie, the new one takes the profile for in use and hands over to it.
  for (const b of browsers.filter((o) => o.userDataDir === userDataDir))
    await Promise.race([b.ended, sleep(5000)]);
  const portFile = path.join(userDataDir, 'DevToolsActivePort');
  rmSync(portFile, { force: true });
  const args = [
    '--headless=new', '--no-sandbox', '--no-first-run', '--no-default-browser-check',
    ...switches.split(' ').filter(Boolean),
    `--user-data-dir=${userDataDir}`, '--remote-debugging-port=0', '--remote-allow-origins=*',
    ...(language ? [`--lang=${language}`] : []),
    ...(extra ?? '').split(' ').filter(Boolean),
    'about:blank',
  ];
  const child = spawn(CHROMIUM, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const ended = new Promise((resolve) => child.on('exit', resolve));
  browsers.push({ pid: child.pid, child, userDataDir, args, ended });
  for (let i = 0; i < 1000; i++) {
    if (existsSync(portFile)) {
      const [port] = readFileSync(portFile, 'utf8').split('\n');
      if (Number(port) > 0) return Number(port);
    }
    if (child.exitCode !== null || child.signalCode !== null) throw new Error(`the browser ended at start: ${stderr}`);
    await sleep(20);
  }
  throw new Error(`the browser did not open its DevTools port within 20 s: ${stderr}`);
}

// A prefix of the start's own under `home`, with the live runtime installed; the
// folder the program's profile goes to (LOCALAPPDATA) is returned with it.
export function makePrefix(home) {
  const prefix = path.join(home, 'wine');
  if (!existsSync(path.join(prefix, 'system.reg'))) {
    const appdata = execFileSync(path.join(SOURCE, 'tests/win32/live-prefix.sh'), [BUILD, prefix],
      { env: { ...process.env, HOME: home } }).toString().trim();
    return { prefix, appdata };
  }
  const appdata = execFileSync('winepath', ['-u', 'C:\\users\\' + process.env.USER + '\\AppData\\Local'],
    { env: { ...process.env, WINEPREFIX: prefix, WINEDEBUG: '-all' } }).toString().trim();
  return { prefix, appdata };
}

// The environment Quillbrook.exe starts with: its prefix and the broker.
export function programEnv(home, brokerPort) {
  return {
    WINEPREFIX: path.join(home, 'wine'),
    WINEDEBUG: '-all',
    WINEDLLOVERRIDES: 'mscoree,mshtml=',
    QB_LIVE_BROKER: String(brokerPort),
  };
}

// Closes the program's window as the system does: taskkill without /f sends
// WM_CLOSE to its windows.
export function closeWindow(home) {
  spawn('wine', ['taskkill', '/im', 'Quillbrook.exe'],
    { env: { ...process.env, ...programEnv(home, 0) }, stdio: 'ignore' });
}

// Ends whatever the start left in its prefix.
export function endPrefix(home) {
  try {
    execFileSync('wineserver', ['-k'], { env: { ...process.env, WINEPREFIX: path.join(home, 'wine') }, stdio: 'ignore' });
  } catch {
    // nothing was running
  }
}

// Whether a browser still runs: a killed one is gone as soon as the system has
// ended it, before its end is seen here.
function alive(b) {
  if (b.child.exitCode !== null || b.child.signalCode !== null) return false;
  try {
    const state = readFileSync(`/proc/${b.pid}/stat`, 'utf8').replace(/^.*\) /s, '')[0];
    return state !== 'Z' && state !== 'X';
  } catch {
    return false;
  }
}

// The browsers on a profile below `home` that are still running.
export function browsersOfHome(home) {
  return browsers.filter((b) => b.userDataDir.startsWith(home) && alive(b));
}
