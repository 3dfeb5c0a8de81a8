// What the node benchmarks share: the browser, the switches every browser of a
// benchmark gets, the summary of a sample, and ending what they started.
import { spawn as nodeSpawn } from 'node:child_process';

export const CHROMIUM = '/usr/lib/chromium/chromium';
export const SWITCHES = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--password-store=basic'];

export const median = (xs) => {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (s.length === 0) return NaN;
  return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
export const summary = (xs) => ({
  median: median(xs),
  min: Math.min(...xs.filter((x) => Number.isFinite(x))),
  n: xs.length,
  failed: xs.filter((x) => !Number.isFinite(x)).length,
  samples: xs.map((x) => (Number.isFinite(x) ? Math.round(x * 1000) / 1000 : null)),
});

// Process groups started here; ended when this script is interrupted or ends.
const groups = new Set();
export function killGroup(pid, signal) {
  try { process.kill(-pid, signal); } catch { /* gone already */ }
}
export function exited(child) {
  groups.add(child.pid);
  return new Promise((r) => child.on('exit', () => { r(); }));
}
export function spawnGroup(file, args, options) {
  const child = nodeSpawn(file, args, { ...options, detached: true });
  groups.add(child.pid);
  return child;
}
const endAll = () => { for (const pid of groups) killGroup(pid, 'SIGKILL'); };
process.on('exit', endAll);
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(sig, () => { endAll(); process.exit(130); });
