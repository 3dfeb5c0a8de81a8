// End-to-end tests of the real program: it starts Debian's Chromium (under Xvfb,
// so the real windowed path runs), opens the stand-in business site on loopback
// and the pages report what they saw back to the site.
//
// QB_EDITION=windows runs the same cases against Quillbrook.exe under Wine, with the
// live runtime on Debian's Chromium (windows_edition.mjs); a case about one
// edition's own mechanism says so and is skipped on the other.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmod, mkdir, mkdtemp, readFile, readdir, rm, stat, writeFile } from 'node:fs/promises';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir, userInfo } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { SITE_HOST, SITE_PORT, startSite } from './site/server.mjs';
import * as windows from './windows_edition.mjs';

const WINDOWS = process.env.QB_EDITION === 'windows';
const PROGRAM = WINDOWS ? windows.PROGRAM : process.env.QB_PROGRAM;
// A case about the Linux edition's own mechanism: the reason it is skipped on the
// Windows edition, or false.
const linuxOnly = (why) => WINDOWS && `the Linux edition's own mechanism: ${why}`;
const HANDED_OVER = 'a second start is handed over through the Linux engine\'s browser profile';
const SIGNALS = 'POSIX signals close the Linux program; the Windows one is closed by WM_CLOSE';
const KEYS = 'keys reach the page through the engine\'s own window, which the live runtime\'s ' +
  'browser does not put in the program\'s';
// A case the live runtime cannot carry, with the reason.
const liveLimit = (why) => WINDOWS && `beyond the live runtime: ${why}`;
// The pauses before a crashed page is tried again are shortened by a setting only the
// Linux program reads; the Windows program's page and tries are checked against the
// stand-in runtime (windows.webview2.stopped_responding), with the real pauses.
const SHORT_PAUSES = 'the retry pauses are shortened by a setting only the Linux program reads';
const SOURCE = process.env.QB_SOURCE_DIR;
const ACL = (cmd) => `error: Command ${cmd} not allowed by ACL`;

// Quiet, offline-friendly browser switches for tests only.
const TEST_SWITCHES = [
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--password-store=basic',
].join(' ');

let site;
let broker;
const homes = [];
// Every program this file starts: whatever happens to a test, none outlives it.
const running = new Set();
const killAll = () => {
  for (const child of running) child.kill('SIGKILL');
  if (WINDOWS) for (const b of windows.browsers) if (b.child.exitCode === null) b.child.kill('SIGKILL');
};
process.on('exit', killAll);
// The whole file ends before ctest's limit (600 s) would stop it from outside, so
// that no program or browser is left behind even then.
setTimeout(() => {
  console.error('e2e: time limit reached; ending every program');
  killAll();
  process.exit(1);
}, 540000).unref();

before(async () => {
  assert.ok(PROGRAM && existsSync(PROGRAM), 'QB_PROGRAM must name the built program');
  site = await startSite();
  if (WINDOWS) broker = await windows.startBroker(TEST_SWITCHES);
});

after(async () => {
  killAll();
  if (WINDOWS) {
    windows.stopBroker();
    for (const dir of homes) windows.endPrefix(dir);
  }
  await site?.close();
  for (const dir of homes) await rm(dir, { recursive: true, force: true });
});

// The program's profile folder: under XDG_DATA_HOME on Linux, LOCALAPPDATA in the
// Wine prefix on Windows.
function profileOf(home, dataHome) {
  if (!WINDOWS) return path.join(dataHome ?? path.join(home, '.local', 'share'), 'com.quillbrook.app');
  return path.join(home, 'wine', 'drive_c', 'users', userInfo().username, 'AppData', 'Local', 'com.quillbrook.app');
}

async function freshHome() {
  const dir = await mkdtemp(path.join(tmpdir(), 'qb-e2e-'));
  homes.push(dir);
  return dir;
}

// Starts the program with HOME (and optionally XDG_DATA_HOME) of the test's own.
// `close()` closes its window as the system does.
function start({ home, dataHome, env = {} }) {
  if (WINDOWS) return startWindows({ home, env });
  const childEnv = { ...process.env, HOME: home, QUILLBROOK_CHROMIUM_ARGS: TEST_SWITCHES, ...env };
  delete childEnv.XDG_DOWNLOAD_DIR;
  if (dataHome) childEnv.XDG_DATA_HOME = dataHome;
  else delete childEnv.XDG_DATA_HOME;
  for (const [k, v] of Object.entries(env)) if (v === undefined) delete childEnv[k];
  const child = spawn(PROGRAM, [], { env: childEnv, stdio: ['ignore', 'ignore', 'pipe'] });
  running.add(child);
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) =>
    child.on('exit', (code, signal) => {
      running.delete(child);
      resolve({ code, signal, stderr });
    }));
  return { child, exited, stderr: () => stderr, close: () => child.kill('SIGTERM') };
}

// Quillbrook.exe in a Wine prefix of the home's own (LOCALAPPDATA there holds the
// profile, Downloads leads to the home's); its browsers come from the broker. Its
// end is seen once the browser it asked for has ended too, so that a next start on
// the same profile finds it free.
function startWindows({ home, env }) {
  windows.makePrefix(home);
  const childEnv = { ...process.env, HOME: home, ...windows.programEnv(home, broker), ...env };
  for (const [k, v] of Object.entries(env)) if (v === undefined) delete childEnv[k];
  const child = spawn('wine', [PROGRAM], { env: childEnv, stdio: ['ignore', 'ignore', 'pipe'] });
  running.add(child);
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) =>
    child.on('exit', async (code, signal) => {
      for (let i = 0; i < 100 && windows.browsersOfHome(home).length > 0; i++) await sleep(50);
      for (const b of windows.browsersOfHome(home)) b.child.kill('SIGKILL');
      running.delete(child);
      resolve({ code, signal, stderr });
    }));
  return { child, exited, stderr: () => stderr, close: () => windows.closeWindow(home), home };
}

async function within(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not happen within ${ms} ms`)), ms);
  });
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

// Closes the window the way the system does and expects a clean exit.
async function closeAndExpectZero(run) {
  run.close();
  const result = await within(run.exited, 30000, 'exit after SIGTERM');
  assert.deepEqual({ code: result.code, signal: result.signal }, { code: 0, signal: null }, result.stderr);
}

// Runs `body` with the program started; a failure kills every program still
// running (a second start included) and shows the first one's standard error.
async function withProgram(options, body) {
  const run = start(options);
  try {
    await body(run);
  } catch (err) {
    killAll();
    await run.exited;
    err.message += `\n--- program stderr ---\n${run.stderr()}`;
    throw err;
  }
}

const XDOTOOL = ['/usr/bin/xdotool', '/usr/local/bin/xdotool'].find((p) => existsSync(p));
// xdotool with a time limit: a window that never takes the focus fails the test
// instead of holding it.
const xdotool = (args) => execFileSync(XDOTOOL, args, { timeout: 15000 }).toString();

test('remote page: refusals, local origin, channel fetch, forged key, cross-site frame, service worker, download', async () => {
  site.setScenario('bridge');
  const home = await freshHome();
  await withProgram({ home }, async (run) => {
    const r = await site.report('bridge');
    assert.equal(r.isKavri, true);
    assert.equal(r.window, 'main');
    assert.equal(r.setTitle, ACL('plugin:window|set_title'));
    // An application command from a remote page is refused, not looked up.
    assert.equal(r.appCommand, ACL('open_register'));
    assert.equal(r.channelNoId, 'error: missing channel id header');
    assert.equal(r.channelWithId, 'error: data not found');

    // The fetch succeeded across origins, so the allowed origin is the site's own.
    assert.equal(r.sw.status, 200);
    assert.equal(r.sw.type, 'text/javascript');
    assert.equal(r.sw.text, readFileSync(path.join(SOURCE, 'public/sw.js'), 'utf8'));
    assert.deepEqual(r.root, { status: 500, type: 'text/plain', text: 'asset not found: index.html' });

    assert.equal(r.forged, 'pending');

    // The cross-site frame gets the page scripts too, but not the site's allowance.
    const f = await site.report('frame');
    assert.deepEqual(f, {
      isKavri: true,
      ipc: 'object',
      sw: 'failed: TypeError',
      setTitle: ACL('plugin:window|set_title'),
    });

    // The site's service worker reaches the local origin as well.
    const name = JSON.parse(readFileSync(path.join(SOURCE, 'public/manifest.webmanifest'), 'utf8')).name;
    assert.deepEqual(await site.report('worker'), { status: 200, type: 'text/html', json: name });

    // Saved silently under the suggested name in the user's downloads folder.
    const saved = path.join(home, 'Downloads', 'stock-export.csv');
    for (let i = 0; i < 100 && !existsSync(saved); i++) await sleep(100);
    assert.equal(await readFile(saved, 'utf8'), 'sku,qty\nA-1,4\n');

    await closeAndExpectZero(run);
  });
});

test('a page whose policy blocks the custom protocol settles through the native channel', async () => {
  site.setScenario('csp');
  const home = await freshHome();
  await withProgram({ home }, async (run) => {
    const r = await site.report('csp');
    assert.equal(r.custom, 'blocked: TypeError');
    assert.equal(r.setTitle, ACL('plugin:window|set_title'));
    // The page address comes with the message, so the remote page stays remote.
    assert.equal(r.appCommand, ACL('open_register'));
    assert.equal(r.channelWithId, 'error: data not found');
    assert.equal(r.forged, 'pending');
    await closeAndExpectZero(run);
  });
});

test('the profile folder is made on first start and keeps storage across a restart', async () => {
  site.setScenario('storage');
  const home = await freshHome();
  const dataHome = path.join(home, 'nested', 'data');
  const profile = profileOf(home, dataHome);
  assert.equal(existsSync(dataHome), false);

  await withProgram({ home, dataHome }, async (run) => {
    assert.deepEqual(await site.report('storage'), { before: null });
    assert.ok((await stat(profile)).isDirectory());
    await closeAndExpectZero(run);
  });

  site.setScenario('storage');
  await withProgram({ home, dataHome }, async (run) => {
    assert.deepEqual(await site.report('storage'), { before: 'kept' });
    await closeAndExpectZero(run);
  });
});

test('starts whose sign-in page the site\'s service worker hands over from its cache get the page side first', async () => {
  // The worker answers the navigation itself, where the shell's interception does not
  // reach: the page side must be in place before that document runs all the same.
  // The fault this guards against was a race, seen in about one start of five.
  const home = await freshHome();
  for (let start = 0; start < 5; start++) {
    site.setScenario('offline');
    await withProgram({ home }, async (run) => {
      assert.deepEqual(await site.report('offline'),
        { isKavri: true, internals: 'object', fromWorker: start > 0 }, `start ${start + 1}`);
      await closeAndExpectZero(run);
    });
  }
});

test('a second start on the same profile opens its window in the running program', { skip: linuxOnly(HANDED_OVER) }, async () => {
  site.setScenario('storage');
  const home = await freshHome();
  await withProgram({ home }, async (first) => {
    assert.deepEqual(await site.report('storage'), { before: null });
    site.setScenario('storage');
    const second = start({ home });
    // The browser holds the profile, so the running program opens the window...
    assert.deepEqual(await site.report('storage'), { before: 'kept' });
    // ...and the second process has nothing left to do.
    const result = await within(second.exited, 30000, 'the second start ending');
    assert.deepEqual({ code: result.code, signal: result.signal }, { code: 0, signal: null }, result.stderr);
    // Closing the program closes both of its windows.
    await closeAndExpectZero(first);
  });
});

test('the window opens at 1280 x 820 and is never smaller than 900 x 600',
  { skip: linuxOnly('window.resizeTo sizes the Linux window; WebView2 leaves the window to its host') }, async () => {
  site.setScenario('resize');
  const home = await freshHome();
  await withProgram({ home }, async (run) => {
    const r = await site.report('resize');
    assert.deepEqual(r.start, [1280, 820]);
    assert.deepEqual(r.afterShrink, [900, 600]);
    assert.deepEqual(r.afterGrow, [1000, 700]);
    await closeAndExpectZero(run);
  });
});

test("window.close() in the page leaves the window open until it is closed", async () => {
  site.setScenario('close');
  const home = await freshHome();
  await withProgram({ home }, async (run) => {
    await site.report('close');
    const early = await Promise.race([run.exited, sleep(1500).then(() => 'running')]);
    assert.equal(early, 'running');
    // What the closing page sent to the shell's hosts never reached the network.
    assert.equal(site.received('leaked'), undefined);
    await closeAndExpectZero(run);
  });
});

test('Ctrl+W closes the window and the program ends with code 0', { skip: linuxOnly(KEYS) || (!XDOTOOL && 'xdotool is not installed') }, async () => {
  site.setScenario('storage');
  const home = await freshHome();
  await withProgram({ home }, async (run) => {
    await site.report('storage');
    const [window] = xdotool(['search', '--onlyvisible', '--class', 'Quillbrook']).trim().split('\n');
    xdotool(['windowfocus', '--sync', window, 'key', '--clearmodifiers', 'ctrl+w']);
    const result = await within(run.exited, 30000, 'exit after Ctrl+W');
    assert.deepEqual({ code: result.code, signal: result.signal }, { code: 0, signal: null });
  });
});

test('zoom keys and developer-tools keys do nothing', { skip: linuxOnly(KEYS) || (!XDOTOOL && 'xdotool is not installed') }, async () => {
  site.setScenario('keys');
  const home = await freshHome();
  await withProgram({ home }, async (run) => {
    await site.report('keys-ready');
    const visible = () => xdotool(['search', '--onlyvisible', '--name', '.']).trim().split('\n');
    const [window] = visible();
    xdotool(['windowfocus', '--sync', window, 'key', '--clearmodifiers',
      'ctrl+plus', 'ctrl+equal', 'ctrl+minus', 'F12', 'ctrl+shift+i']);
    const r = await site.report('keys');
    assert.deepEqual(r.after, r.start);
    assert.equal(visible().length, 1, 'no developer-tools window');
    await closeAndExpectZero(run);
  });
});

test('SIGINT closes the window like SIGTERM', { skip: linuxOnly(SIGNALS) }, async () => {
  site.setScenario('storage');
  const home = await freshHome();
  await withProgram({ home }, async (run) => {
    await site.report('storage');
    run.child.kill('SIGINT');
    const result = await within(run.exited, 30000, 'exit after SIGINT');
    assert.deepEqual({ code: result.code, signal: result.signal }, { code: 0, signal: null });
  });
});

test('the engine dying a fourth time within a minute ends the program with a report and a non-zero code', async () => {
  site.setScenario('storage');
  const home = await freshHome();
  await withProgram({ home }, async (run) => {
    await site.report('storage');
    // Each browser is killed as soon as it is there, so that four deaths fall within
    // the minute however slowly a loaded machine starts the browser and its page
    // (the page coming back is the case below).
    let killed = 0;
    const started = Date.now();
    for (let death = 1; death <= 4; death++) {
      const pid = await newBrowser(run, killed);
      // The Windows program tries a failed engine creation again before it counts
      // anything, and a browser killed while its engine is made is such a failure; there
      // each browser after the first is killed once its page is back, so that every
      // kill is the death of a running engine.
      if (WINDOWS && death > 1) await site.report('storage', 30000);
      site.setScenario('storage');
      process.kill(pid, 'SIGKILL');
      killed = pid;
      if (death <= 3) await restartsLogged(run, death);
    }
    const result = await within(run.exited, 30000, 'exit after the fourth death');
    assert.ok(Date.now() - started < 60000, 'the four deaths took more than a minute');
    assert.equal(result.code, 1);
    assert.match(result.stderr, GAVE_UP);
    assert.equal(result.stderr.match(RESTARTED)?.length, 3, 'three restarts, then the end');
  });
});

test('without the engine: the missing-engine texts, a failed start, nothing written',
  { skip: linuxOnly('the Linux engine\'s missing-browser texts (the Windows ones: windows.missing_runtime)') }, async () => {
  const home = await freshHome();
  // No display: the dialog is skipped and the texts go to standard error only.
  const run = start({ home, env: { QUILLBROOK_CHROMIUM: '/nonexistent/chromium', DISPLAY: undefined } });
  const result = await within(run.exited, 10000, 'a failed start');
  assert.notEqual(result.code, 0);
  assert.match(result.stderr, /Could not find the Chromium browser engine\./);
  assert.match(result.stderr,
    /Failed to setup app: Could not find the webview runtime, make sure it is installed/);
  assert.equal(existsSync(path.join(home, '.local', 'share', 'com.quillbrook.app')), false);
});

// The DevTools port a test may open next to the program's own pipe, to drive input
// the way the system's drag-and-drop does.
async function devtools(home) {
  const file = path.join(home, '.local', 'share', 'com.quillbrook.app', 'DevToolsActivePort');
  for (let i = 0; i < 100 && !existsSync(file); i++) await sleep(100);
  const [port] = readFileSync(file, 'utf8').split('\n');
  const { chromium } = await import('../browser/node_modules/playwright-core/index.mjs');
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
  const page = browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().endsWith('/login'));
  return { browser, page, cdp: await page.context().newCDPSession(page) };
}

test('drag-and-drop belongs to the shell: no drop reaches the page, dropped files are taken with their paths',
  { skip: linuxOnly('drags through the X window and the browser\'s own drop handling') || (!XDOTOOL && 'xdotool is not installed') }, async () => {
    site.setScenario('dnd');
    const home = await freshHome();
    const dropped = path.join(home, 'stock count.csv');
    await import('node:fs/promises').then((fs) => fs.writeFile(dropped, 'sku,qty\n'));
    await withProgram({
      home,
      env: { QUILLBROOK_CHROMIUM_ARGS: `${TEST_SWITCHES} --remote-debugging-port=0`, QUILLBROOK_TRACE: '1' },
    }, async (run) => {
      const at = await site.report('dnd-ready');
      const screen = ([x, y]) => [at.screen[0] + at.frame[0] + x, at.screen[1] + at.frame[1] + y].map(String);
      const [window] = xdotool(['search', '--onlyvisible', '--class', 'Quillbrook']).trim().split('\n');
      xdotool(['windowfocus', '--sync', window]);
      // An element dragged inside the page, as a user's mouse does it.
      xdotool(['mousemove', '--sync', ...screen(at.src), 'mousedown', '1']);
      for (let step = 1; step <= 10; step++) {
        const x = at.src[0] + ((at.zone[0] - at.src[0]) * step) / 10;
        const y = at.src[1] + ((at.zone[1] - at.src[1]) * step) / 10;
        xdotool(['mousemove', '--sync', ...screen([Math.round(x), Math.round(y)])]);
        await sleep(30);
      }
      xdotool(['mouseup', '1']);
      await sleep(300);

      // Files dragged in from outside, through the browser's own drop handling.
      const { browser, cdp } = await devtools(home);
      const [x, y] = at.zone;
      const data = { items: [], files: [dropped], dragOperationsMask: 1 };
      await cdp.send('Input.dispatchDragEvent', { type: 'dragEnter', x, y, data });
      await cdp.send('Input.dispatchDragEvent', { type: 'dragOver', x, y, data });
      await cdp.send('Input.dispatchDragEvent', { type: 'drop', x, y, data });
      await browser.close().catch(() => {});

      xdotool(['windowfocus', '--sync', window, 'key', 'r']);
      const r = await site.report('dnd');
      // The drag really started in the page (it sees its own drag start), but the page
      // never sees a drag over it or a drop.
      assert.ok(r.seen.dragstart > 0, JSON.stringify(r.seen));
      assert.deepEqual({ ...r.seen, dragstart: 0 }, { dragstart: 0, dragenter: 0, dragover: 0, drop: 0 });
      // The shell read the full path and the point.
      for (let i = 0; i < 50 && !run.stderr().includes('[shell] drop at'); i++) await sleep(100);
      assert.match(run.stderr(), new RegExp(`\\[shell\\] drop at ${x}\\.0+,${y}\\.0+: ${dropped.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
      await closeAndExpectZero(run);
    });
  });

// The process the program's browser runs under: the program itself on Linux, the
// browser the broker started for it on Windows.
function browserRoot(run) {
  if (!WINDOWS) return run.child.pid;
  const [browser] = windows.browsersOfHome(run.home).slice(-1);
  assert.ok(browser, 'a browser for the program');
  return browser.pid;
}

// Every process below `pid` whose command line says it is a renderer.
function renderers(pid) {
  const out = [];
  const walk = (p) => {
    let kids = [];
    try {
      kids = readFileSync(`/proc/${p}/task/${p}/children`, 'utf8').trim().split(/\s+/).filter(Boolean);
    } catch {
      return;
    }
    for (const kid of kids) {
      try {
        if (readFileSync(`/proc/${kid}/cmdline`, 'utf8').includes('--type=renderer')) out.push(Number(kid));
      } catch {
        // gone meanwhile
      }
      walk(kid);
    }
  };
  walk(pid);
  return out;
}

test('a page whose renderer dies is loaded again, but not for ever', async () => {
  site.setScenario('storage');
  const home = await freshHome();
  await withProgram({ home }, async (run) => {
    assert.deepEqual(await site.report('storage'), { before: null });
    for (let crash = 1; crash <= 4; crash++) {
      site.setScenario('storage');
      const victims = renderers(browserRoot(run));
      assert.ok(victims.length > 0, 'a renderer to kill');
      for (const pid of victims) process.kill(pid, 'SIGKILL');
      if (crash <= 3) {
        // Loaded again: the page reports once more, with its storage kept.
        assert.deepEqual(await site.report('storage', 20000), { before: 'kept' }, `after crash ${crash}`);
      } else {
        // The fourth crash within a minute is not loaded again at once.
        await sleep(3000);
        assert.equal(site.received('storage'), undefined);
        assert.match(run.stderr(), /keeps crashing/);
      }
    }
    // The program itself carries on and closes normally.
    await closeAndExpectZero(run);
  });
});

// A page that wraps built-ins, bursts calls with a random source of its own that repeats
// itself, and sends calls that cannot be sent; once per transport.
async function hostilePage(scenario) {
  site.setScenario(scenario);
  const home = await freshHome();
  let r;
  await withProgram({ home }, async (run) => {
    r = await site.report('hostile', 120000);
    await closeAndExpectZero(run);
  });
  return r;
}

function checkHostilePage(r, transport, calls) {
  assert.equal(r.transport, transport);
  assert.deepEqual(r.trapped, [ACL('plugin:window|set_title'), ACL('plugin:window|set_title')]);
  assert.deepEqual(r.burst, { calls, ownAnswer: calls, otherAnswer: 0, pending: 0, callbacksLeft: 0 });
  assert.deepEqual(r.unsendable, { bigint: 'TypeError', badHeaderName: 'TypeError', callbacksLeft: 0 });
  assert.equal(r.notBytes, ACL('plugin:window|set_title'));
  assert.deepEqual(r.headerForms, ['error: data not found', 'error: data not found', 'error: data not found',
    ACL('plugin:window|set_title')]);
}

test('hostile page over the custom protocol: key kept, 10,000 calls each settled with its own answer', async () => {
  const r = await hostilePage('hostile');
  checkHostilePage(r, 'custom protocol', 10000);
  assert.deepEqual(r.keySeenBy, []);
});

let hostileNative;
test('hostile page over the native channel: 2,000 calls each settled with its own answer', async () => {
  hostileNative = await hostilePage('hostile-csp');
  checkHostilePage(hostileNative, 'native channel', 2000);
});

test('hostile page over the native channel: the key reaches no page built-in', () => {
  assert.ok(hostileNative, 'the native-channel run reported nothing');
  assert.deepEqual(hostileNative.keySeenBy, []);
});

// The browsers running on a profile: their main processes, not their helpers.
function browsersOn(home) {
  let count = 0;
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    let args;
    try { args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0'); } catch { continue; }
    if (args.some((a) => a.startsWith('--user-data-dir=') && a.includes(home)) &&
        !args.some((a) => a.startsWith('--type='))) count++;
  }
  return count;
}

test('two starts at the same moment both get their window, in one program: 20 pairs under load', { skip: linuxOnly(HANDED_OVER) }, async () => {
  // Two CPU burners make the race between the two starts as likely as on a busy till.
  const burners = [0, 1].map(() => spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }));
  try {
    for (let pair = 1; pair <= 20; pair++) {
      site.setScenario('storage');
      const home = await freshHome();
      const before = site.hits('/login');
      const first = start({ home });
      const second = start({ home });
      try {
        // One start runs the browser; the other hands its window over and ends with 0.
        const handedOver = await within(Promise.race([first.exited, second.exited]), 30000, 'one start handing over');
        assert.deepEqual({ code: handedOver.code, signal: handedOver.signal }, { code: 0, signal: null },
          `pair ${pair}: ${handedOver.stderr}`);
        const running = first.child.exitCode === null ? first : second;
        // Both windows load the sign-in page, in the one browser on the profile. A window
        // whose first document came before its page side was in place is loaded again
        // (the busier the machine, the likelier), so each may ask twice, never more.
        for (let i = 0; i < 300 && site.hits('/login') - before < 2; i++) await sleep(100);
        await sleep(500);
        const asked = site.hits('/login') - before;
        assert.ok(asked >= 2 && asked <= 4, `pair ${pair}: the sign-in page asked for ${asked} times\n${running.stderr()}`);
        assert.equal(browsersOn(home), 1, `pair ${pair}: browsers on the profile`);
        await closeAndExpectZero(running);
      } catch (err) {
        killAll();
        err.message += `\n--- first ---\n${first.stderr()}\n--- second ---\n${second.stderr()}`;
        throw err;
      }
    }
  } finally {
    for (const burner of burners) burner.kill('SIGKILL');
  }
});

test('a 100 MB invocation body is answered, a call sent meanwhile is too, and two leave no memory behind',
  // Seen: the paused request never reaches the runtime, while the call sent after it
  // does; with its body both base64 and as escaped text, the message is past what
  // Chromium's DevTools WebSocket buffers for sending (the Linux engine's pipe has
  // no such bound).
  { skip: liveLimit('a 100 MB body does not come through the DevTools WebSocket') }, async () => {
  site.setScenario('big');
  const home = await freshHome();
  await withProgram({ home }, async (run) => {
    const memory = (field) =>
      Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(readFileSync(`/proc/${run.child.pid}/status`, 'utf8'))[1]) * 1024;
    await site.report('big-ready', 60000);
    const before = memory('VmRSS');
    const r = await site.report('big', 120000);
    assert.equal(r.big.result, ACL('open_register'));
    assert.equal(r.small.result, ACL('plugin:window|set_title'));
    const peak = memory('VmHWM');
    // Figures for the record: the browser's own time to send the body, ours, and the
    // program's peak memory (engine processes excluded).
    console.log(`large body: floor ${r.floor.ms} ms, invoke ${r.big.ms} ms, small call ${r.small.ms} ms, ` +
      `peak ${Math.round(peak / 1048576)} MiB`);
    // Peak memory stays a small multiple of the body (measured: about 2.6 times).
    assert.ok(peak < 4 * 100 * 1048576, `peak ${peak} bytes`);
    // A second large call, and the memory both took is given back.
    const again = await site.report('big-again', 120000);
    assert.equal(again.result, ACL('open_register'));
    await sleep(300);
    const kept = memory('VmRSS') - before;
    console.log(`large body: kept ${(kept / 1048576).toFixed(1)} MiB after two calls`);
    assert.ok(kept < 4 * 1048576, `kept ${kept} bytes after two 100 MB calls`);
    await closeAndExpectZero(run);
  });
});

test('frames on the native channel get their own replies: 2,000 calls from each, all settled', async () => {
  site.setScenario('frames');
  const home = await freshHome();
  await withProgram({ home }, async (run) => {
    for (const name of ['same-site', 'cross-site']) {
      const r = await site.report(`frame-${name}`, 60000);
      assert.deepEqual(r.tally, { [ACL('plugin:window|set_title')]: 2000 }, name);
    }
    // The top document was never handed a reply meant for a frame.
    assert.deepEqual(await site.report('frames-top'), { strayWarnings: 0 });
    await closeAndExpectZero(run);
  });
});

test('10,000 local-origin fetches at once; a frame removed, a reload and a navigation with calls in flight; oversized payloads', async () => {
  site.setScenario('churn');
  const home = await freshHome();
  const swBytes = readFileSync(path.join(SOURCE, 'public/sw.js')).length;
  await withProgram({ home }, async (run) => {
    assert.deepEqual((await site.report('fetches', 120000)).tally, { [`200:${swBytes}`]: 10000 });
    const r = await site.report('churn', 180000);
    assert.equal(r.call, ACL('plugin:window|set_title'));
    assert.equal(r.sw, 200);
    // Refused like any other call to that command: the payload is never looked at.
    assert.equal(r.huge, ACL('plugin:window|set_title'));
    assert.match(r.deep, /^(error: |thrown: )/);
    assert.equal(run.child.exitCode, null, 'still running');
    await closeAndExpectZero(run);
  });
});

// The browser's two pipe ends, copied to files on their way: what the shell said
// to the browser, and what the browser said to the shell. The copies close the
// other pipe end, so that neither keeps a pipe open after its peer has gone. With
// `perBrowser`, each browser started gets a pair of files of its own, named by its
// pid (the wrapper's own, which the browser takes over with exec).
async function recordingBrowser(dir, { perBrowser = false } = {}) {
  const wrapper = path.join(dir, 'chromium');
  const suffix = perBrowser ? '.$$' : '';
  await writeFile(wrapper, `#!/bin/bash
exec /usr/bin/chromium "$@" 3< <(exec tee "${dir}/to-browser${suffix}" <&3 4>&-) 4> >(exec tee "${dir}/from-browser${suffix}" >&4 3<&-)
`);
  await chmod(wrapper, 0o755);
  return wrapper;
}

const pipeMessages = async (file) =>
  (await readFile(file, 'utf8')).split('\0').filter((m) => m).map((m) => JSON.parse(m));

// The files of the bundle, as the local origin names them.
async function bundledFiles(dir, prefix = '') {
  const out = [];
  for (const entry of (await readdir(dir, { withFileTypes: true })).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    if (entry.isDirectory()) out.push(...(await bundledFiles(path.join(dir, entry.name), `${prefix}${entry.name}/`)));
    else out.push(prefix + entry.name);
  }
  return out;
}

// One table of requests and native messages (site/differential.html), answered by
// this edition in Chromium. What the browser sent and what it was given back are
// read off the pipe and written to QB_DIFFERENTIAL_OUT; the Windows checks replay
// the same requests against the Windows edition and must get the same bytes.
test('one table of requests: what the browser sent and what the shell answered, recorded for the other edition', async () => {
  site.setScenario('differential');
  const home = await freshHome();
  const recording = path.join(home, 'pipe');
  await mkdir(recording);
  const files = await bundledFiles(path.join(SOURCE, 'public'));
  let key;
  site.route('/differential/setup', async (req, res) => {
    // The client script carries the key; the shell sends it before any navigation.
    for (const m of await pipeMessages(path.join(recording, 'to-browser'))) {
      const found = /const invokeKey = ("[^"]*");/.exec(m.params?.source ?? '');
      if (found) key = JSON.parse(found[1]);
    }
    res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({ key, files }));
  });
  // A frame that posts two invocations on the native channel once its page hands it
  // the key and its first callback id, then says so.
  site.route('/differential/frame', (req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(`<!doctype html><script>
addEventListener('message', (e) => {
  const { key, callback } = e.data;
  const invoke = (cmd, id) => JSON.stringify({ cmd, callback: id, error: id + 1, payload: {},
    options: { headers: {} }, __KAVRI_INVOKE_KEY__: key });
  window.ipc.postMessage(invoke('x', callback));
  window.ipc.postMessage(invoke('plugin:window|set_title', callback + 2));
  parent.postMessage({ sent: new URLSearchParams(location.search).get('name') }, '*');
});
</script>`);
  });
  // The live runtime writes its DevTools messages in the pipe's form.
  const env = WINDOWS ? { QB_LIVE_RECORD: recording } : { QUILLBROOK_CHROMIUM: await recordingBrowser(recording) };
  await withProgram({ home, env }, async (run) => {
    const rows = Object.fromEntries(await site.report('differential', 60000));
    await closeAndExpectZero(run);
    assert.ok(key, 'the invoke key was not found on the pipe');

    const toBrowser = await pipeMessages(path.join(recording, 'to-browser'));
    const fromBrowser = await pipeMessages(path.join(recording, 'from-browser'));
    const answers = new Map();
    for (const m of toBrowser) {
      const p = m.params ?? {};
      if (m.method === 'Fetch.fulfillRequest') {
        answers.set(p.requestId, {
          status: p.responseCode,
          reason: p.responsePhrase,
          headers: (p.responseHeaders ?? []).map((h) => `${h.name}: ${h.value}\n`).join(''),
          body: p.body ?? '',
        });
      } else if (m.method === 'Fetch.failRequest' || m.method === 'Fetch.continueRequest') {
        answers.set(p.requestId, { unanswered: m.method });
      }
    }
    const requests = fromBrowser
      // Requests for the shell's hosts; not the site's documents, whose answers the
      // shell holds (at the response stage) while a new page is set up.
      .filter((m) => m.method === 'Fetch.requestPaused' && !('responseStatusCode' in m.params) &&
        !('responseErrorReason' in m.params))
      .map(({ params: p }) => ({
        method: p.request.method,
        url: p.request.url,
        headers: Object.entries(p.request.headers),
        body: Buffer.concat((p.request.postDataEntries ?? []).map((e) => Buffer.from(e.bytes ?? '', 'base64')))
          .toString('base64'),
        answer: answers.get(p.requestId) ?? null,
      }));
    // Which document a message came from and a reply went to: the execution context
    // (per session) names a frame, whose address names the document.
    const frameUrls = new Map();
    const contextFrames = new Map();
    for (const m of fromBrowser) {
      if (m.method === 'Page.frameNavigated') frameUrls.set(m.params.frame.id, m.params.frame.url);
      if (m.method === 'Runtime.executionContextCreated' && m.params.context.auxData?.isDefault)
        contextFrames.set(`${m.sessionId}/${m.params.context.id}`, m.params.context.auxData.frameId);
    }
    const documentOf = (sessionId, contextId) => {
      const url = frameUrls.get(contextFrames.get(`${sessionId}/${contextId}`)) ?? '';
      const name = /\/differential\/frame\?name=([a-z-]+)/.exec(url);
      return { frame: name ? name[1] : 'top', url };
    };
    const messages = fromBrowser
      .filter((m) => m.method === 'Runtime.bindingCalled' && m.params.payload.startsWith('m'))
      .map((m) => ({ ...documentOf(m.sessionId, m.params.executionContextId), text: m.params.payload.slice(1) }));
    const replies = toBrowser
      .filter((m) => m.method === 'Runtime.evaluate' &&
        /^(window\.__KAVRI_INTERNALS__\.runCallback\(|console\.error\()/.test(m.params.expression))
      .map((m) => ({ frame: documentOf(m.sessionId, m.params.contextId).frame, script: m.params.expression }));

    // The table did what it is for on this edition before it is handed on.
    const body = (url) => requests.find((r) => r.url === url && r.answer?.status);
    for (const file of files) {
      assert.equal(rows[file], 'ok: 200', file);
      assert.equal(Buffer.from(body(`http://kavri.localhost/${file}`).answer.body, 'base64').toString('base64'),
        readFileSync(path.join(SOURCE, 'public', file)).toString('base64'), file);
    }
    assert.equal(rows['forged key'], 'pending');
    const forged = requests.filter((r) => r.headers.some(([, v]) => v === '00000000000000000000'));
    assert.ok(forged.length >= 1 && forged.every((r) => r.answer === null), 'the forged key got an answer');
    assert.ok(requests.every((r) => r.answer === null || r.answer.status), 'a request was refused or passed on');
    const scripts = replies.map((r) => r.script);
    assert.equal(messages.filter((m) => m.frame === 'top').length, 9);
    assert.ok(scripts.some((r) => r.includes('not allowed by ACL')), scripts.join('\n'));
    assert.ok(scripts.some((r) => r.startsWith('console.error("JSON error: ')), scripts.join('\n'));
    // Each frame posted its two calls and got both replies, in it and nowhere else.
    for (const [frame, first] of [['same-site', 21], ['cross-site', 31]]) {
      assert.equal(messages.filter((m) => m.frame === frame).length, 2, frame);
      assert.deepEqual(replies.filter((r) => r.frame === frame).map((r) => /runCallback\((\d+),/.exec(r.script)?.[1]),
        [`${first + 1}`, `${first + 3}`], frame);
    }
    assert.ok(replies.filter((r) => r.frame === 'top').every((r) => !/runCallback\((2|3)\d,/.test(r.script)));

    const out = process.env.QB_DIFFERENTIAL_OUT;
    if (out) {
      await mkdir(path.dirname(out), { recursive: true });
      const page = `http://${SITE_HOST}:${SITE_PORT}/login`;
      await writeFile(out, JSON.stringify({ page, key, requests, messages, replies }, null, 1));
    }
    // The Windows edition's answers, from the same live page, against the Linux
    // edition's record when there is one.
    const linux = process.env.QB_LINUX_RECORD;
    if (WINDOWS && linux && existsSync(linux)) {
      sameAnswers(JSON.parse(readFileSync(linux, 'utf8')), { key, requests, replies });
    } else if (WINDOWS && process.env.QB_REQUIRE_LINUX_RECORD === '1') {
      assert.fail(`no record of the Linux edition at ${linux}`);
    }
  });
});

// Both editions' answers to one table, requests matched by method, address and body
// with each edition's invoke key set aside; replies by document. Status, reason,
// header text and body, and the reply scripts, must be the same byte for byte.
function sameAnswers(linux, windows) {
  const keyless = (text, key) => text.split(key).join('@KEY@');
  const table = ({ key, requests }) => {
    const out = new Map();
    for (const r of requests) {
      const body = keyless(Buffer.from(r.body, 'base64').toString('latin1'), key);
      const id = `${r.method} ${keyless(r.url, key)} ${body}`;
      const answer = r.answer === null ? 'no answer' : JSON.stringify([r.answer.status, r.answer.reason ?? '',
        r.answer.headers, Buffer.from(r.answer.body, 'base64').toString('latin1')]);
      out.set(id, [...(out.get(id) ?? []), answer].sort());
    }
    // A request left unanswered may be seen paused more than once (the Linux engine
    // intercepts the shell's hosts for the whole browser as well as per page); what
    // counts is that it got no answer, not how often it was seen waiting.
    for (const [id, answers] of out)
      out.set(id, answers.filter((a, i) => a !== 'no answer' || answers.indexOf(a) === i));
    return out;
  };
  const l = table(linux);
  const w = table(windows);
  assert.deepEqual([...w.keys()].sort(), [...l.keys()].sort(), 'the same requests on both editions');
  for (const [id, answers] of l) assert.deepEqual(w.get(id), answers, id);
  const byFrame = (replies) => replies.map((r) => `${r.frame} ${r.script}`).sort();
  assert.deepEqual(byFrame(windows.replies), byFrame(linux.replies), 'the same replies in the same documents');
}

// The program's one browser process, read from the process tree: its pid and its
// command line (NUL-separated, as the system keeps it).
function browserOf(run) {
  if (WINDOWS) {
    // The broker's record: the browser's pid and its arguments, as it was started.
    const running = windows.browsersOfHome(run.home);
    assert.equal(running.length, 1, `the program runs exactly one browser: ${running.map((b) => b.pid)}`);
    return { pid: running[0].pid, cmdline: running[0].args.join('\0') };
  }
  const pid = run.child.pid;
  const children = readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean);
  assert.equal(children.length, 1, `the program runs exactly one browser: ${children.join(' ')}`);
  return { pid: Number(children[0]), cmdline: readFileSync(`/proc/${children[0]}/cmdline`, 'utf8') };
}

// The program's line for each restart, and for giving up: each edition's engine
// words its own (the Windows runtime tells only that its browser process ended).
const RESTARTED = WINDOWS ? /quillbrook: the browser process ended: starting it again\r?\n/g
  : /quillbrook: the browser engine stopped \(killed by signal 9 \(Killed\)\); starting it again\n/g;
const GAVE_UP = WINDOWS ? /the browser engine failed: the browser process keeps ending/
  : /the browser engine failed: .*signal 9/;

// Resolves once the program has said `count` times that it starts the browser again.
function restartsLogged(run, count) {
  const seen = () => (run.stderr().match(RESTARTED) ?? []).length >= count;
  return within(new Promise((resolve) => {
    const check = () => {
      if (!seen()) return;
      run.child.stderr.off('data', check);
      resolve();
    };
    run.child.stderr.on('data', check);
    check();
  }), 60000, `restart ${count} being logged`);
}

// The pid of the program's browser once it is another than `old`. The process tree
// has no event for a new child, so it is looked at every 20 ms, for 30 s at most.
async function newBrowser(run, old) {
  const pid = run.child.pid;
  for (let i = 0; i < 1500; i++) {
    if (WINDOWS) {
      const running = windows.browsersOfHome(run.home);
      assert.ok(running.length <= 1, `the program runs one browser at a time: ${running.map((b) => b.pid)}`);
      if (running.length === 1 && running[0].pid !== old) return running[0].pid;
      await sleep(20);
      continue;
    }
    const children = readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean);
    assert.ok(children.length <= 1, `the program runs one browser at a time: ${children.join(' ')}`);
    if (children.length === 1 && Number(children[0]) !== old) return Number(children[0]);
    await sleep(20);
  }
  throw new Error(`no browser other than ${old} within 30 s`);
}

test('a browser process killed under the program is started again: the window comes back on the sign-in page with its bridge', async () => {
  site.setScenario('bridge');
  const home = await freshHome();
  await withProgram({ home }, async (run) => {
    assert.equal((await site.report('bridge')).isKavri, true);
    const first = browserOf(run);

    // Over the custom protocol (intercepted requests), and the local origin.
    site.setScenario('bridge');
    process.kill(first.pid, 'SIGKILL');
    const r = await site.report('bridge', 90000);
    assert.deepEqual({ isKavri: r.isKavri, window: r.window, setTitle: r.setTitle, appCommand: r.appCommand },
      { isKavri: true, window: 'main', setTitle: ACL('plugin:window|set_title'), appCommand: ACL('open_register') });
    assert.equal(r.sw.status, 200);
    const second = browserOf(run);
    assert.notEqual(second.pid, first.pid);
    // The same profile, switches and app window as the first start; once the site has
    // a service worker in the profile, the window opens on the empty page first.
    const args = (cmdline) => cmdline.split('\0');
    const app = (cmdline) => args(cmdline).find((a) => a.startsWith('--app='));
    assert.deepEqual(args(second.cmdline).filter((a) => a !== app(second.cmdline)),
      args(first.cmdline).filter((a) => a !== app(first.cmdline)));
    assert.ok(app(second.cmdline) === app(first.cmdline) || app(second.cmdline).startsWith('--app=data:text/html,'),
      app(second.cmdline));

    // Over the native channel (bindings and the replies to them), once more.
    site.setScenario('csp');
    process.kill(second.pid, 'SIGKILL');
    const c = await site.report('csp', 90000);
    assert.equal(c.custom, 'blocked: TypeError');
    assert.equal(c.setTitle, ACL('plugin:window|set_title'));
    assert.equal(c.forged, 'pending');

    assert.equal(run.stderr().match(RESTARTED)?.length, 2, 'one line per restart');
    assert.doesNotMatch(run.stderr(), /the browser engine failed/);
    // Still the same program, which closes normally.
    await closeAndExpectZero(run);
  });
});

// The messages of a recording whose browser may have been killed in the middle of
// one: a last message cut short is left out.
function recordedMessages(file) {
  const parts = readFileSync(file, 'utf8').split('\0').filter((m) => m);
  return parts.flatMap((m, i) => {
    try {
      return [JSON.parse(m)];
    } catch (err) {
      if (i === parts.length - 1) return [];
      throw err;
    }
  });
}

// Resolves once the browser `pid` has sent `count` events `method`. Files have no
// event for it, so the recording is read every 50 ms, for 60 s at most.
async function recordedEvents(dir, pid, method, count) {
  const file = path.join(dir, `from-browser.${pid}`);
  const needle = `"method":"${method}"`;
  for (let i = 0; i < 1200; i++) {
    if (existsSync(file) && readFileSync(file, 'utf8').split(needle).length - 1 >= count) return;
    await sleep(50);
  }
  throw new Error(`browser ${pid} did not send ${count} ${method} within 60 s`);
}

// What one browser was told, checked against what that browser itself said: every
// session, target, paused request and native call named to it must be its own.
function checkOwnAnswers(dir, pid) {
  const from = recordedMessages(path.join(dir, `from-browser.${pid}`));
  const to = recordedMessages(path.join(dir, `to-browser.${pid}`));
  const sessions = new Set();
  const targets = new Set();
  const paused = new Set();
  const calls = new Set();
  for (const m of from) {
    if (m.method === 'Target.attachedToTarget') {
      sessions.add(m.params.sessionId);
      targets.add(m.params.targetInfo.targetId);
    } else if (m.method === 'Fetch.requestPaused') {
      paused.add(`${m.sessionId} ${m.params.requestId}`);
    } else if (m.method === 'Runtime.bindingCalled' && m.params.payload.startsWith('m')) {
      const call = JSON.parse(m.params.payload.slice(1));
      calls.add(call.callback).add(call.error);
    }
  }
  for (const m of to) {
    const what = `${m.method} to browser ${pid}`;
    if (m.sessionId) assert.ok(sessions.has(m.sessionId), `${what}: a session it never had`);
    if (m.params?.targetId) assert.ok(targets.has(m.params.targetId), `${what}: a target it never had`);
    if (/^Fetch\.(fulfill|fail|continue)Request$/.test(m.method))
      assert.ok(paused.has(`${m.sessionId} ${m.params.requestId}`), `${what}: a request it never paused`);
    const callback = /^window\.__KAVRI_INTERNALS__\.runCallback\((\d+),/.exec(m.params?.expression ?? '');
    if (callback) assert.ok(calls.has(Number(callback[1])), `${what}: a reply to a call it never sent`);
  }
  return { from, to };
}

test('nothing a killed browser was asked is answered into the next one: requests and native calls in flight',
  // Seen in 2 of 4 runs: every request the browser had paused was already answered
  // when it was killed, so the case's premise (work left in flight) did not hold.
  { skip: liveLimit('the live runtime answers about as fast as the browser pauses requests, so a kill ' +
    'seldom leaves one in flight') }, async () => {
  site.setScenario('churn');
  const home = await freshHome();
  const recording = path.join(home, 'pipes');
  await mkdir(recording);
  const env = WINDOWS ? { QB_LIVE_RECORD: recording, QB_LIVE_RECORD_PER_BROWSER: '1' }
    : { QUILLBROOK_CHROMIUM: await recordingBrowser(recording, { perBrowser: true }) };
  await withProgram({ home, env }, async (run) => {
    // Killed amid 10,000 local-origin fetches and a frame's 2,000 calls over the custom
    // protocol: the shell's workers are still answering when it goes.
    const first = await newBrowser(run, 0);
    await recordedEvents(recording, first, 'Fetch.requestPaused', 1000);
    site.setScenario('frames');
    process.kill(first, 'SIGKILL');
    // Killed amid two frames' 2,000 calls each over the native channel.
    const second = await newBrowser(run, first);
    await recordedEvents(recording, second, 'Runtime.bindingCalled', 500);
    site.setScenario('storage');
    process.kill(second, 'SIGKILL');
    assert.deepEqual(await site.report('storage', 90000), { before: null });
    const third = browserOf(run).pid;
    await closeAndExpectZero(run);

    // Each kill really left work in flight: paused requests, then native calls, that
    // their browser never got an answer for.
    const one = checkOwnAnswers(recording, first);
    const answered = new Set(one.to.filter((m) => m.method?.startsWith('Fetch.')).map((m) => m.params.requestId));
    const paused = one.from.filter((m) => m.method === 'Fetch.requestPaused').map((m) => m.params.requestId);
    assert.ok(paused.some((id) => !answered.has(id)),
      `no request was in flight when the first browser was killed (${paused.length} paused, ${answered.size} answered)`);
    const two = checkOwnAnswers(recording, second);
    const replies = two.to.filter((m) => /runCallback/.test(m.params?.expression ?? '')).length;
    const sent = two.from.filter((m) => m.method === 'Runtime.bindingCalled' && m.params.payload.startsWith('m')).length;
    assert.ok(sent > replies, `no native call was in flight when the second browser was killed (${sent} sent, ${replies} answered)`);
    checkOwnAnswers(recording, third);
  });
});

// A business system on an internationalised host: the program built with the sign-in
// address http://xn--esko-fua.test:47831/idn-login (česko.test), the browser resolving
// that name to this machine, where the stand-in site answers it.
// Only the Linux build makes that program (tests/e2e/CMakeLists.txt).
const IDN_PROGRAM = process.env.QB_PROGRAM_IDN;
test('a site on an internationalised host gets the refusals over both transports and reads the local origin',
  { skip: !IDN_PROGRAM && 'QB_PROGRAM_IDN names no program built for such a host' }, async () => {
    const program = IDN_PROGRAM;
    assert.ok(existsSync(program), `${program} does not exist`);
    const origin = 'http://xn--esko-fua.test:47831';
    for (const [route, file, headers] of [
      ['/idn-login', 'idn.html', {}],
      ['/idn-native', 'idn-native.html', { 'Content-Security-Policy': "connect-src 'self'" }],
    ]) {
      site.route(route, async (req, res) => {
        const html = await readFile(path.join(SOURCE, 'tests/e2e/site', file));
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', ...headers }).end(html);
      });
    }
    const home = await freshHome();
    const recording = path.join(home, 'pipe');
    await mkdir(recording);
    // The browser of the other tests, recording its pipe, with one more resolver rule
    // (added to any the program gives it, which the last such switch would replace).
    const browser = path.join(recording, 'chromium');
    await writeFile(browser, `#!/bin/bash
rule='MAP xn--esko-fua.test 127.0.0.1'
args=() merged=
for a in "$@"; do
  if [[ $a == --host-resolver-rules=* ]]; then args+=("$a, $rule"); merged=1; else args+=("$a"); fi
done
[[ -n $merged ]] || args+=("--host-resolver-rules=$rule")
exec /usr/bin/chromium "\${args[@]}" 3< <(exec tee "${recording}/to-browser" <&3 4>&-) 4> >(exec tee "${recording}/from-browser" >&4 3<&-)
`);
    await chmod(browser, 0o755);

    const env = { HOME: home, QUILLBROOK_CHROMIUM: browser, QUILLBROOK_CHROMIUM_ARGS: TEST_SWITCHES };
    const child = spawn(program, [], { env: { ...process.env, ...env }, stdio: ['ignore', 'ignore', 'pipe'] });
    running.add(child);
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    const exited = new Promise((resolve) =>
      child.on('exit', (code, signal) => {
        running.delete(child);
        resolve({ code, signal, stderr });
      }));
    try {
      // A program that cannot take its own sign-in address ends at once: say so then.
      const [top, frame] = await Promise.race([
        Promise.all([site.report('idn'), site.report('idn-native')]),
        exited.then((r) => Promise.reject(new Error(`the program ended (code ${r.code}, signal ${r.signal}) before the pages reported`))),
      ]);
      assert.deepEqual(top, {
        origin,
        isKavri: true,
        setTitle: ACL('plugin:window|set_title'),
        appCommand: ACL('open_register'),
        sw: { status: 200, type: 'text/javascript', text: readFileSync(path.join(SOURCE, 'public/sw.js'), 'utf8') },
      });
      assert.deepEqual(frame, {
        origin,
        custom: 'blocked: TypeError',
        setTitle: ACL('plugin:window|set_title'),
        appCommand: ACL('open_register'),
      });
      await closeAndExpectZero({ exited, close: () => child.kill('SIGTERM') });

      // The local origin named the site's own origin, not "null", as the allowed one.
      const fromBrowser = await pipeMessages(path.join(recording, 'from-browser'));
      const toBrowser = await pipeMessages(path.join(recording, 'to-browser'));
      const local = new Set(fromBrowser
        .filter((m) => m.method === 'Fetch.requestPaused' && m.params.request.url === 'http://kavri.localhost/sw.js')
        .map((m) => m.params.requestId));
      const allowed = toBrowser
        .filter((m) => m.method === 'Fetch.fulfillRequest' && local.has(m.params.requestId))
        .map((m) => m.params.responseHeaders.find((h) => h.name.toLowerCase() === 'access-control-allow-origin')?.value);
      assert.deepEqual(allowed, [origin]);
    } catch (err) {
      killAll();
      await exited;
      err.message += `\n--- program stderr ---\n${stderr}`;
      throw err;
    }
  });
// The program's window title, as the window manager sees it.
function windowTitle() {
  const [window] = xdotool(['search', '--onlyvisible', '--class', 'Quillbrook']).trim().split('\n');
  return xdotool(['getwindowname', window]).trim();
}

async function until(check, ms, what) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`${what} did not happen within ${ms} ms`);
    await sleep(100);
  }
}

const OWN_PAGE = /the page of main keeps crashing; it is not loaded again at once but tried again in (\d+ seconds?)\n/g;

test('a page that keeps crashing is never left dead: the shell\'s page, then the sign-in page again after the pause',
  { skip: linuxOnly(SHORT_PAUSES) }, async () => {
  site.setScenario('storage');
  const home = await freshHome();
  // The pauses shortened from minutes to seconds.
  await withProgram({ home, env: { QUILLBROOK_RETRY_PAUSES: '6000,12000' } }, async (run) => {
    assert.deepEqual(await site.report('storage'), { before: null });
    const kill = () => {
      const victims = renderers(run.child.pid);
      assert.ok(victims.length > 0, 'a renderer to kill');
      for (const pid of victims) process.kill(pid, 'SIGKILL');
    };
    for (let crash = 1; crash <= 3; crash++) {
      site.setScenario('storage');
      kill();
      assert.deepEqual(await site.report('storage', 20000), { before: 'kept' }, `after crash ${crash}`);
    }
    // The fourth within a minute: the shell's page, headed by the window's title.
    site.setScenario('storage');
    const shownAt = Date.now();
    kill();
    await until(() => windowTitle() === 'Quillbrook stopped responding', 10000, "the shell's page");
    assert.equal([...run.stderr().matchAll(OWN_PAGE)][0]?.[1], '6 seconds');
    // The fifth takes the shell's page itself down: it comes back. The window's title
    // changes as the page commits; the program hears of the commit over the browser's
    // pipe a moment later, and only then knows the renderer is its own page's.
    await until(() => renderers(run.child.pid).length > 0, 5000, "the shell's page's renderer");
    await sleep(500);
    kill();
    await until(() => [...run.stderr().matchAll(OWN_PAGE)].length === 2, 10000, "the shell's page shown again");
    // With the try it already had, not a later one.
    assert.ok(parseInt([...run.stderr().matchAll(OWN_PAGE)][1][1], 10) <= 6, run.stderr());
    await until(() => windowTitle() === 'Quillbrook stopped responding', 10000, "the shell's page again");
    assert.equal(site.received('storage'), undefined, 'the sign-in page loaded before the pause was over');
    // By itself after the pause: the sign-in page, with its storage.
    assert.deepEqual(await site.report('storage', 20000), { before: 'kept' });
    const triedAfter = Date.now() - shownAt;
    assert.ok(triedAfter >= 6000 && triedAfter < 12000, `tried again after ${triedAfter} ms, not after the first pause`);
    assert.match(run.stderr(), /quillbrook: trying the page of main again\n/);
    await closeAndExpectZero(run);
  });
});

test('"Try again" on the shell\'s page goes back to the sign-in page at once, and the pause then loads nothing over it',
  { skip: linuxOnly(SHORT_PAUSES) || linuxOnly(KEYS) }, async () => {
  site.setScenario('storage');
  const home = await freshHome();
  await withProgram({ home, env: { QUILLBROOK_RETRY_PAUSES: '12000' } }, async (run) => {
    assert.deepEqual(await site.report('storage'), { before: null });
    for (let crash = 1; crash <= 4; crash++) {
      site.setScenario('storage');
      const victims = renderers(run.child.pid);
      assert.ok(victims.length > 0, 'a renderer to kill');
      for (const pid of victims) process.kill(pid, 'SIGKILL');
      if (crash <= 3) await site.report('storage', 20000);
    }
    const shownAt = Date.now();
    await until(() => windowTitle() === 'Quillbrook stopped responding', 10000, "the shell's page");
    // Tab to the button and Enter: a plain link, with no bridge and no script.
    const [window] = xdotool(['search', '--onlyvisible', '--class', 'Quillbrook']).trim().split('\n');
    xdotool(['windowfocus', '--sync', window, 'key', '--clearmodifiers', 'Tab', 'Return']);
    assert.deepEqual(await site.report('storage', 7000), { before: 'kept' });
    assert.ok(Date.now() - shownAt < 12000, 'the sign-in page came only with the pause');
    // The user is on the sign-in page now: the end of the pause leaves it alone.
    site.setScenario('storage');
    await sleep(Math.max(0, shownAt + 14000 - Date.now()));
    assert.equal(site.received('storage'), undefined, 'the sign-in page was loaded again over the user');
    assert.doesNotMatch(run.stderr(), /trying the page of main again/);
    await closeAndExpectZero(run);
  });
});
// Whatever listens on the loopback address's port 80, where a request for one of the
// shell's hosts would go had it escaped the shell: every connection is counted.
async function loopbackListener() {
  const { createServer } = await import('node:net');
  const seen = [];
  const server = createServer((socket) => {
    socket.once('data', (d) => seen.push(d.toString('latin1').split('\r\n')[0]));
    socket.on('error', () => {});
    socket.end('HTTP/1.1 200 OK\r\nContent-Length: 6\r\nAccess-Control-Allow-Origin: *\r\n\r\nfrom80');
  });
  const listening = await new Promise((resolve) => {
    server.once('error', (err) => resolve(err.code));
    server.listen(80, '127.0.0.1', () => resolve(true));
  });
  return { listening, seen, close: () => new Promise((resolve) => server.close(resolve)) };
}

test('nothing meant for the shell reaches the network: a worker\'s first requests over 20 warm starts, a window the page opens',
  { skip: linuxOnly('the browser-wide interception and host-resolver rules the Linux engine starts Chromium with') },
  async (t) => {
    const listener = await loopbackListener();
    if (listener.listening !== true) {
      t.skip(`port 80 of the loopback address cannot be listened on here (${listener.listening})`);
      return;
    }
    try {
      const home = await freshHome();
      const manifest = readFileSync(path.join(SOURCE, 'public/manifest.webmanifest'), 'utf8');
      const answers = [`200: text/html: ${manifest.slice(0, 40)}`, '500: text/plain: missing Kavri-Invoke-Key header'];
      for (let start = 0; start <= 20; start++) {
        site.setScenario('escape');
        await withProgram({ home }, async (run) => {
          assert.deepEqual(await site.report('escape'), { controlled: start > 0 }, `start ${start + 1}`);
          // The worker's first requests, made before anything else of it ran, were
          // answered by the shell.
          const worker = await site.report('escape-worker');
          assert.deepEqual(worker, answers, `start ${start + 1}`);
          if (start === 20 && XDOTOOL) {
            // A window the page opens is the browser's own, with no bridge: its requests
            // for the shell's hosts are refused and go nowhere.
            const [window] = xdotool(['search', '--onlyvisible', '--class', 'Quillbrook']).trim().split('\n');
            xdotool(['windowfocus', '--sync', window, 'mousemove', '--window', window, '200', '200', 'click', '1']);
            assert.deepEqual(await site.report('escape-popup'),
              { isKavri: false, local: 'failed: TypeError', ipc: 'failed: TypeError' });
          }
          await closeAndExpectZero(run);
        });
        assert.deepEqual(listener.seen, [], `start ${start + 1}: requests that reached port 80`);
      }
    } finally {
      await listener.close();
    }
  });

test('after window.close() the view stays blank: back, forward and reload bring nothing back',
  { skip: linuxOnly(KEYS) || (!XDOTOOL && 'xdotool is not installed') }, async () => {
  site.setScenario('close');
  const home = await freshHome();
  await withProgram({ home, env: { QUILLBROOK_CHROMIUM_ARGS: `${TEST_SWITCHES} --remote-debugging-port=0` } }, async (run) => {
    await site.report('close');
    const file = path.join(home, '.local', 'share', 'com.quillbrook.app', 'DevToolsActivePort');
    for (let i = 0; i < 100 && !existsSync(file); i++) await sleep(100);
    const [port] = readFileSync(file, 'utf8').split('\n');
    const pages = async () => (await (await fetch(`http://127.0.0.1:${port}/json/list`)).json())
      .filter((t) => t.type === 'page').map((t) => t.url);
    for (let i = 0; i < 50 && (await pages()).join() !== 'about:blank'; i++) await sleep(100);
    assert.deepEqual(await pages(), ['about:blank']);
    const loads = site.hits('/login');
    const [window] = xdotool(['search', '--onlyvisible', '--class', 'Quillbrook']).trim().split('\n');
    for (const key of ['alt+Left', 'alt+Right', 'F5', 'alt+Left', 'ctrl+r']) {
      xdotool(['windowfocus', '--sync', window, 'key', '--clearmodifiers', key]);
      await sleep(700);
      assert.deepEqual(await pages(), ['about:blank'], `after ${key}`);
    }
    assert.equal(site.received('close-shown-again'), undefined);
    assert.equal(site.hits('/login'), loads, 'the sign-in page was asked for again');
    // Still running, and closing as it should.
    assert.equal(run.child.exitCode, null);
    await closeAndExpectZero(run);
  });
});

test('a download never destroys a file: taken, read-only, linked and dangling names, and a name downloaded twice',
  { skip: linuxOnly('the Linux engine names downloads itself; the Windows program keeps the path WebView2 proposes') }, async () => {
  const home = await freshHome();
  const folder = path.join(home, 'Downloads');
  await mkdir(folder);
  const { lstat, readlink, symlink } = await import('node:fs/promises');
  const elsewhere = path.join(home, 'elsewhere.csv');
  await writeFile(elsewhere, 'kept elsewhere');
  await writeFile(path.join(folder, 'taken.csv'), 'mine');
  await writeFile(path.join(folder, 'read-only.csv'), 'mine, read-only');
  await chmod(path.join(folder, 'read-only.csv'), 0o444);
  await symlink(elsewhere, path.join(folder, 'linked.csv'));
  await symlink(path.join(home, 'nowhere.csv'), path.join(folder, 'dangling.csv'));
  const plan = [
    { name: 'taken.csv', body: 'download 1' },
    { name: 'read-only.csv', body: 'download 2' },
    { name: 'linked.csv', body: 'download 3' },
    { name: 'dangling.csv', body: 'download 4' },
    { name: 'twice.csv', body: 'download 5' },
    { name: 'twice.csv', body: 'download 6' },
  ];
  site.route('/downloads/plan', (req, res) => res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(plan)));
  site.route('/downloads/file', (req, res) => {
    const q = new URL(req.url, 'http://x').searchParams;
    res.writeHead(200, {
      'Content-Type': 'text/csv',
      'Content-Disposition': `attachment; filename="${q.get('name')}"`,
    }).end(q.get('body'));
  });
  site.setScenario('downloads');
  const expected = {
    'taken.csv': 'mine',
    'taken (1).csv': 'download 1',
    'read-only.csv': 'mine, read-only',
    'read-only (1).csv': 'download 2',
    'linked.csv': 'kept elsewhere',
    'linked (1).csv': 'download 3',
    'dangling (1).csv': 'download 4',
    'twice.csv': 'download 5',
    'twice (1).csv': 'download 6',
  };
  const contents = async () => {
    const out = {};
    for (const name of await readdir(folder)) {
      if ((await lstat(path.join(folder, name))).isSymbolicLink() && !existsSync(path.join(folder, name))) continue;
      out[name] = await readFile(path.join(folder, name), 'utf8');
    }
    return out;
  };
  await withProgram({ home }, async (run) => {
    assert.deepEqual(await site.report('downloads'), { started: plan.length });
    for (let i = 0; i < 100 && Object.keys(await contents()).length < Object.keys(expected).length; i++) await sleep(100);
    await sleep(500);
    assert.deepEqual(await contents(), expected);
    // The links are still links, pointing where they did, and nothing was made where
    // the dangling one points.
    assert.equal(await readlink(path.join(folder, 'linked.csv')), elsewhere);
    assert.equal(await readlink(path.join(folder, 'dangling.csv')), path.join(home, 'nowhere.csv'));
    assert.equal(existsSync(path.join(home, 'nowhere.csv')), false);
    assert.equal((await stat(path.join(folder, 'read-only.csv'))).mode & 0o777, 0o444);
    await closeAndExpectZero(run);
  });
});

test('what the browser hands over of header bytes from 0x80 up: UTF-8 whole, any other byte dropped with up to two after it',
  { skip: linuxOnly('what Chromium\'s interception hands the Linux engine of a header value') }, async () => {
  // Not the shell's doing: the browser reads a request's header values as UTF-8 before
  // its interception hands them on. Checked here so that what the README says of it
  // stays true of the browser in use.
  site.setScenario('header-bytes');
  const home = await freshHome();
  const recording = path.join(home, 'pipe');
  await mkdir(recording);
  await withProgram({ home, env: { QUILLBROOK_CHROMIUM: await recordingBrowser(recording) } }, async (run) => {
    assert.deepEqual(await site.report('header-bytes'), { sent: 7 });
    await closeAndExpectZero(run);
  });
  const seen = (await pipeMessages(path.join(recording, 'from-browser')))
    .filter((m) => m.method === 'Fetch.requestPaused' && m.params.request.method === 'POST' &&
      m.params.request.url.endsWith('/probe'))
    .map((m) => Buffer.from(m.params.request.headers['X-Probe'], 'utf8').toString('hex'));
  assert.deepEqual(seen, [
    '37', // 7 E9: a lead byte with nothing after it
    '3739', // 7 E9 a b 9: a three-byte lead takes the next two bytes with it
    '616263', // a FF FE FD b c
    '78', // 80 x
    '78', // x C3
    '61c3a962', // a C3 A9 b: UTF-8, kept
    '78e282ac79', // x E2 82 AC y: UTF-8, kept
  ]);
});
