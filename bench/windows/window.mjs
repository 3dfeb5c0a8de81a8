// A window at once, on Windows: under Wine on a virtual display, the time from
// starting a process to its top-level window being on the display, for
// `Quillbrook.exe` against a program that only shows a window (bare_window.c, the
// floor), alternating the two. Then the program's own work before it asks the
// runtime for its environment: the stand-in runtime notes when it is asked, the
// floor notes when its own code starts, and the difference of the medians is what
// the program does between the two.
//
// "On the display" is the X server's word for it: the window manager-less display
// reports every top-level window mapped, and Wine maps a window's X window when the
// window is shown. The watcher (xev on the root window) is started once, before any
// run, and each map is timed as it arrives; the window is known by its title and by
// the process that owns it (_NET_WM_PID, which Wine sets). Mapped is not yet painted:
// both sides paint the same plain client area after it.
//
// Run by window.sh, which gives it a Wine prefix with a warm, persistent wineserver,
// the stand-in runtime installed, and a display of its own. Prints one JSON line per
// figure.
// Usage: node window.mjs <Quillbrook.exe> <bare_window.exe> <stamp file (this system's path)> [runs]
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { summary, killGroup, exited, spawnGroup } from '../common.mjs';

const [program, floor, stampFile] = process.argv.slice(2, 5);
const runs = Number(process.argv[5] ?? 10);
const TITLE = 'Quillbrook';
const now = () => performance.now();

// Every window the display maps, with the time its map arrived.
const maps = [];
let mapped = null;  // wakes a run waiting for a map
const watcher = spawnGroup('stdbuf', ['-oL', 'xev', '-root', '-event', 'substructure'], { stdio: ['ignore', 'pipe', 'inherit'] });
let pending = '';
watcher.stdout.setEncoding('utf8');
watcher.stdout.on('data', (chunk) => {
  const at = now();
  pending += chunk;
  // MapNotify event, serial 15, synthetic NO, window 0x3a5,
  //     event 0x3a5, window 0x400002, override NO
  let m;
  const re = /MapNotify event[^\n]*\n\s*event 0x[0-9a-f]+, window (0x[0-9a-f]+)/g;
  let used = 0;
  while ((m = re.exec(pending)) !== null) {
    maps.push({ window: m[1], at });
    used = re.lastIndex;
  }
  pending = pending.slice(used).slice(-4096);
  if (mapped) mapped();
});
// The watcher is ready once it has seen a window of its own making mapped (xmessage
// comes with xev).
for (let tries = 0; maps.length === 0; tries++) {
  if (tries === 20) throw new Error('the map watcher (xev) reports nothing');
  const probe = spawnGroup('xmessage', ['-timeout', '1', 'map watcher ready'], { stdio: 'ignore' });
  await new Promise((r) => { mapped = r; setTimeout(r, 500); });
  mapped = null;
  killGroup(probe.pid, 'SIGKILL');
}

function owner(window) {
  try {
    const text = execFileSync('xprop', ['-id', window, '_NET_WM_PID', 'WM_NAME'], { encoding: 'utf8' });
    return {
      pid: Number(/_NET_WM_PID\(CARDINAL\) = (\d+)/.exec(text)?.[1]),
      title: /WM_NAME\([^)]*\) = "(.*)"/.exec(text)?.[1],
    };
  } catch {
    return {};  // gone already
  }
}

// The first map, after `from`, of a window titled TITLE that belongs to `pid`.
async function shown(pid, from, deadline) {
  let seen = maps.findIndex((m) => m.at >= from);
  if (seen < 0) seen = maps.length;
  while (now() < deadline) {
    for (; seen < maps.length; seen++) {
      const o = owner(maps[seen].window);
      if (o.pid === pid && o.title === TITLE) return maps[seen].at;
    }
    await new Promise((r) => { mapped = r; setTimeout(r, 50); });
    mapped = null;
  }
  return NaN;
}

// The stamp's time, in this process's clock: microseconds since 1970 from the
// system's precise clock, less when this process's clock began.
async function stamp(deadline) {
  while (now() < deadline) {
    if (existsSync(stampFile)) {
      const text = readFileSync(stampFile, 'utf8').trim();
      if (text) return Number(text) / 1000 - performance.timeOrigin;
    }
    await new Promise((r) => setTimeout(r, 20));
  }
  return NaN;
}

async function once(kind) {
  rmSync(stampFile, { force: true });
  const t0 = now();
  const child = spawn('wine', [kind === 'program' ? program : floor], { stdio: 'ignore', detached: true });
  const done = exited(child);
  const deadline = t0 + 30000;
  const visible = await shown(child.pid, t0, deadline);
  const stamped = await stamp(deadline);
  killGroup(child.pid, 'SIGKILL');
  await Promise.race([done, new Promise((r) => setTimeout(r, 10000))]);
  // Wine ends the process's objects once the server has seen it go.
  await new Promise((r) => setTimeout(r, 300));
  return { visible: visible - t0, stamped: stamped - t0 };
}

const loadavg = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const load = { start: loadavg() };
// Warm: both programs read once from disk and through Wine's loader.
await once('program');
await once('floor');
const times = { program: [], floor: [] };
for (let i = 0; i < runs; i++) {
  for (const kind of i % 2 ? ['floor', 'program'] : ['program', 'floor']) times[kind].push(await once(kind));
}
killGroup(watcher.pid, 'SIGKILL');
load.end = loadavg();

const p = summary(times.program.map((t) => t.visible)), f = summary(times.floor.map((t) => t.visible));
console.log(JSON.stringify({ figure: 'windows_window.visible', unit: 'ms', program: p, floor: f, ratio: p.median / f.median, load }));
const pe = summary(times.program.map((t) => t.stamped)), fe = summary(times.floor.map((t) => t.stamped));
console.log(JSON.stringify({ figure: 'windows_window.before_environment', unit: 'ms', program: pe, floor: fe,
  ratio: pe.median / fe.median, own: pe.median - fe.median, own_least: pe.min - fe.min, load }));
process.exit(0);
