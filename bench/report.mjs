// Writes bench/RESULTS.md from one run of scripts/bench: the figures of that run
// (from the JSON the benchmarks printed) above a marker, and below it the prose the
// file already holds, which is kept as it is.
// Usage: node report.mjs <results folder> <RESULTS.md>
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const [dir, target] = process.argv.slice(2);
const MARKER = '<!-- Below this line the text is kept by scripts/bench; everything above it is rewritten by each run. -->';

const read = (name) => (existsSync(path.join(dir, name)) ? readFileSync(path.join(dir, name), 'utf8') : '');
const lines = (name) => read(name).split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
const figures = new Map();
for (const name of ['startup.jsonl', 'roundtrip.jsonl', 'footprint.jsonl', 'sizes.jsonl'])
  for (const f of lines(name)) figures.set(f.figure, f);
const windowsLoad = lines('windows-load.jsonl');
// A window at once on Windows (bench/windows/window.sh).
for (const f of lines('windows-window.jsonl')) figures.set(f.figure, f);
// Round trips on Windows against the live runtime (bench/windows/roundtrip.mjs).
for (const f of lines('windows-roundtrip.jsonl')) figures.set(f.figure, f);
const machine = JSON.parse(read('machine.json') || '{}');
const commands = JSON.parse(read('commands.json') || '{}');

// Google Benchmark: per benchmark, the median and the least of its repetitions (CPU
// time, or real time where the benchmark measures that), in µs, and its counters.
function gbench(name) {
  const out = new Map();
  const text = read(name);
  if (!text) return out;
  const scale = { ns: 1e-3, us: 1, ms: 1e3, s: 1e6 };
  for (const b of JSON.parse(text).benchmarks ?? []) {
    const key = b.run_name ?? b.name;
    const e = out.get(key) ?? { reps: [], median: NaN, counters: {} };
    const t = (key.endsWith('/real_time') ? b.real_time : b.cpu_time) * scale[b.time_unit ?? 'ns'];
    if (b.run_type === 'aggregate') {
      if (b.aggregate_name === 'median') e.median = t;
    } else {
      e.reps.push(t);
      for (const [k, v] of Object.entries(b)) if (k.endsWith('_bytes')) e.counters[k] = v;
    }
    out.set(key, e);
  }
  for (const e of out.values()) e.min = Math.min(...e.reps);
  return out;
}
const assets = gbench('assets.json'), bridge = gbench('bridge.json'), shell = gbench('shell.json');

const num = (x, digits = 2) => (Number.isFinite(x) ? x.toFixed(digits) : 'n/a');
const ms = (x) => (Number.isFinite(x) ? (x >= 100 ? x.toFixed(0) : x >= 10 ? x.toFixed(1) : x.toFixed(2)) : 'n/a');
const us = (x) => (Number.isFinite(x) ? (x >= 100 ? x.toFixed(1) : x.toFixed(2)) : 'n/a');
const met = (ok) => (ok === undefined ? '' : ok ? 'met' : '**not met**');
const code = (text) => '`' + String(text ?? 'n/a').replace(/`/g, "'") + '`';
const out = [];
const p = (...xs) => out.push(...xs);

p('# Benchmarks', '',
  'Written by `scripts/bench` from one run of every benchmark; do not edit the figures by hand.',
  'Each figure is a ratio against its floor, measured in the same run with the two sides',
  'alternating, so load on the machine weighs on both. Times are wall time unless said.', '');

p('## Machine and run', '', '| | |', '|---|---|');
for (const [k, v] of [['Date (UTC)', machine.date], ['Git revision', machine.revision], ['CPU', machine.cpu],
  ['Cores', machine.cores], ['Load average at start', machine.load_start], ['Load average at end', machine.load_end],
  ['Chromium', machine.chromium], ['Compiler', machine.compiler], ['Builds', machine.builds],
  ['Duration of the run', machine.duration]])
  p(`| ${k} | ${v ?? 'n/a'} |`);
p('');

// Goals first: what the figures below must show.
const fig = (k) => figures.get(k) ?? {};
const assetRatios = [...assets.keys()].filter((k) => k.startsWith('serve/'))
  .map((k) => ({ file: k.slice('serve'.length), ratio: assets.get(k).median / (assets.get('bare_decode' + k.slice('serve'.length))?.median ?? NaN) }));
const worstAsset = assetRatios.reduce((a, b) => (b.ratio > (a?.ratio ?? -1) ? b : a), null);
const goal = (what, target, value, ok) => p(`| ${what} | ${target} | ${value} | ${met(ok)} |`);
const le = (x, bound) => (Number.isFinite(x) ? x <= bound : false);
p('## Goals', '', '| Figure | Goal | This run | |', '|---|---|---:|---|');
goal('Start-up, fresh profile: program / `chromium --app`', '≤ 1.03', num(fig('startup.fresh').ratio, 3), le(fig('startup.fresh').ratio, 1.03));
goal('Start-up, warm profile: program / `chromium --app`', '≤ 1.03', num(fig('startup.warm').ratio, 3), le(fig('startup.warm').ratio, 1.03));
goal("The program's own work before it starts the browser", '≤ 5 ms', `${ms(fig('startup.before_spawn').own)} ms`, le(fig('startup.before_spawn').own, 5));
// A window at once on Windows.
goal('Windows, start to window on the display: `Quillbrook.exe` / bare Win32 window, under Wine', '≤ 1.2', num(fig('windows_window.visible').ratio, 3), le(fig('windows_window.visible').ratio, 1.2));
goal('Refused invocation, custom protocol / null interceptor', '≤ 1.05', num(fig('roundtrip.custom.invoke').ratio, 3), le(fig('roundtrip.custom.invoke').ratio, 1.05));
goal('Refused invocation, native channel / null interceptor', '≤ 1.05', num(fig('roundtrip.native.invoke').ratio, 3), le(fig('roundtrip.native.invoke').ratio, 1.05));
goal('Burst of 10,000 refused invocations, custom protocol / null interceptor', '≤ 1.10', num(fig('roundtrip.custom.burst').ratio, 3), le(fig('roundtrip.custom.burst').ratio, 1.1));
goal('`kavri.localhost/sw.js` fetch / null interceptor', '≤ 1.05', num(fig('roundtrip.local_origin.sw_js').ratio, 3), le(fig('roundtrip.local_origin.sw_js').ratio, 1.05));
goal('Local origin: every file, answer / bare decode (worst file)', '≤ 1.10', worstAsset ? `${num(worstAsset.ratio, 3)} (${worstAsset.file})` : 'n/a', worstAsset ? le(worstAsset.ratio, 1.1) : false);
goal('Bridge: one refused invocation, shell side', '≤ 2 µs', `${us(bridge.get('BM_RefusedPluginCommand')?.median)} µs`, le(bridge.get('BM_RefusedPluginCommand')?.median, 2));
goal('Footprint: growth after 50,000 invocations', 'no growth beyond noise (≤ 2 MiB)', `${num(fig('footprint.rss').growth, 1)} MiB`, le(fig('footprint.rss').growth, 2));
// The worse of the two JSON bodies.
const largeJson = Math.max(fig('footprint.large.json_string').ratio ?? NaN, fig('footprint.large.json_values').ratio ?? NaN);
goal('Footprint: peak above the size before, while a 100 MiB JSON body travels (worse of two bodies)', '≤ 1.5 × the body', `${num(largeJson, 2)} ×`, le(largeJson, 1.5));
p('');

const pair = (label, f, unit = 'ms', fmt = ms) => p(`| ${label} | ${fmt(f.program?.median)} | ${fmt(f.program?.min)} | ${fmt(f.floor?.median)} | ${fmt(f.floor?.min)} | ${num(f.ratio, 3)} | ${f.program?.n ?? 'n/a'}${f.program?.failed || f.floor?.failed ? ` (${(f.program?.failed ?? 0) + (f.floor?.failed ?? 0)} failed)` : ''} |`);
const head = (floor, unit = 'ms') => p(`| Figure | Program median (${unit}) | Program min | ${floor} median | ${floor} min | Ratio of medians | Runs per side |`, '|---|---:|---:|---:|---:|---:|---:|');

p('## Start-up', '', `Command: ${code(commands.startup)}`, '',
  'From starting the process to the sign-in page\'s first request at a loopback site, against',
  '`chromium --app=<the same URL>` with the same switches; a fresh profile for every run, and a',
  'warm one (used once before the runs). Then the program\'s own work before it starts the',
  'browser: the program pointed at a stand-in browser that notes when it was started, against',
  'the stand-in started directly (the floor: starting any process from the benchmark); the',
  'difference of the medians is the program\'s own share.', '');
head('Floor');
pair('Start-up, fresh profile (floor: `chromium --app`)', fig('startup.fresh'));
pair('Start-up, warm profile (floor: `chromium --app`)', fig('startup.warm'));
pair('Start-up, fresh profile (floor: `chromium --app` with a DevTools pipe)', fig('startup.fresh.pipe'));
pair('Start-up, warm profile (floor: `chromium --app` with a DevTools pipe)', fig('startup.warm.pipe'));
pair('Start to the browser\'s start (floor: the stand-in alone)', fig('startup.before_spawn'));
p('', 'The program cannot start the browser without its DevTools pipe, so the second floor is the',
  'same browser started with the pipe open and nothing said on it: what the pipe alone costs is',
  `${num(fig('startup.fresh.pipe').pipe_cost, 3)} (fresh) and ${num(fig('startup.warm.pipe').pipe_cost, 3)} (warm) times the bare start (above 1, a share`,
  'of the start no program driving the browser over the pipe can avoid; near 1, lost in the noise).');
p('', `The program's own work before it starts the browser: **${ms(fig('startup.before_spawn').own)} ms** (difference of the medians;`,
  `${ms(fig('startup.before_spawn').own_least)} ms between the least of each side).`, '');

p('## Round trips in Chromium against a null interceptor', '', `Command: ${code(commands.roundtrip)}`, '',
  'The same program, browser, pipe and page, once doing its real work and once with',
  '`QUILLBROOK_NULL_INTERCEPTOR=1` (canned replies made once, no shell work). Per start of the',
  'program the page times 300 sequential calls (the median of 30 batches of ten, each over ten) and then a burst of 10,000 calls',
  'made at once (until the last has answered); the figure is the median over the starts.', '');
head('Null interceptor');
pair('Refused invocation, custom protocol', fig('roundtrip.custom.invoke'));
pair('`kavri.localhost/sw.js` fetch', fig('roundtrip.local_origin.sw_js'));
pair('Refused invocation, native channel', fig('roundtrip.native.invoke'));
pair('Burst of 10,000 refused invocations, custom protocol', fig('roundtrip.custom.burst'));
pair('Burst of 10,000 refused invocations, native channel', fig('roundtrip.native.burst'));
p('');

if (commands.windows_roundtrip) {
  p('## Round trips on Windows against the live runtime', '', `Command: ${code(commands.windows_roundtrip)}`, '',
    'The same page through `Quillbrook.exe` under Wine and the live runtime on the same Chromium',
    '(over its DevTools WebSocket), once doing the program\'s real work and once with',
    '`QB_LIVE_NULL_ANSWER=1`: the runtime answers the shell\'s hosts and native messages itself',
    'with the null interceptor\'s canned answers, so the ratio is the Windows program\'s own share.', '');
  head('Runtime answering itself');
  pair('Refused invocation, custom protocol', fig('windows_roundtrip.custom.invoke'));
  pair('`kavri.localhost/sw.js` fetch', fig('windows_roundtrip.local_origin.sw_js'));
  pair('Refused invocation, native channel', fig('windows_roundtrip.native.invoke'));
  pair('Burst of 10,000 refused invocations, custom protocol', fig('windows_roundtrip.custom.burst'));
  pair('Burst of 10,000 refused invocations, native channel', fig('windows_roundtrip.native.burst'));
  p('');
}

p('## The Windows engine under load', '', `Command: ${code(commands.windows_load)}`, '',
  'The real `Quillbrook.exe` under Wine against the stand-in runtime, which fires each burst at',
  'once (every request holding its deferral, no message waiting for another) and checks every',
  'answer: the refusal for the calls and messages, the file\'s bytes for the local origin. Wall',
  'time from the first request of a burst to its last answer; the program\'s private memory after',
  'it (the high-water mark of the answers in flight at once) and what its heaps hold in use.',
  'Beside the Linux figures above: there the page makes the burst in Chromium; here the engine',
  'stands in, so the times are the shell\'s own work through the Windows road.', '');
if (windowsLoad.length) {
  const kinds = [...new Set(windowsLoad.map((f) => f.kind))];
  const names = { ipc: 'custom protocol (ms)', message: 'native channel (ms)', kavri: 'local origin, nine files (ms)' };
  p(`| Round | ${kinds.map((k) => names[k] ?? k).join(' | ')} | Private memory after (KiB) | Heap in use after (KiB) |`,
    `|---:|${kinds.map(() => '---:').join('|')}|---:|---:|`);
  for (const round of [...new Set(windowsLoad.map((f) => f.round))]) {
    const row = windowsLoad.filter((f) => f.round === round);
    p(`| ${round} | ${kinds.map((k) => row.find((f) => f.kind === k)?.ms ?? 'n/a').join(' | ')} | ${row.at(-1).kib} | ${row.at(-1).in_use ?? 'n/a'} |`);
  }
} else {
  p('No Windows build was present for this run.');
}
p('');

// ---- A window at once on Windows (bench/windows/window.sh) ----
{
  const visible = fig('windows_window.visible'), before = fig('windows_window.before_environment');
  p('## A window at once on Windows', '', `Command: ${code(commands.windows_window)}`, '',
    'Under Wine on a virtual display of its own, with a wineserver started before the first run and',
    'kept up to the last and one unmeasured run of each side first, so Wine\'s own start weighs on',
    'neither side: from starting the process to its top-level window being mapped on the display',
    '(seen by `xev` on the root window as the map arrives; the window known by its title and the',
    'process that owns it), for `Quillbrook.exe` with the stand-in runtime installed, against a',
    'program that only registers a class and creates and shows a window of the same class, title,',
    'style and size (`bench/windows/bare_window.c`), the two alternating. Then the program\'s own work',
    'before it asks the runtime for its environment: the stand-in notes when it is asked, the floor',
    'notes when its own code starts; the difference of the medians is the program\'s own share.', '');
  if (visible.program) {
    head('Bare window');
    pair('Start to window on the display (floor: the bare window)', visible);
    pair('Start to the environment call (floor: start to the bare window\'s own code)', before);
    p('', `The program's own work before the environment call: **${ms(before.own)} ms** (difference of the`,
      `medians; ${ms(before.own_least)} ms between the least of each side). The program shows its window`,
      'before it asks for the environment, so this share holds the window too, and with it Wine\'s start of',
      `its display driver in the process: the bare window takes ${ms(visible.floor.median - before.floor.median)} ms from its own code's start to its`,
      `window on the display (difference of the medians). Load average over these runs: ${visible.load?.start ?? 'n/a'}`,
      `at the start, ${visible.load?.end ?? 'n/a'} at the end.`);
    p('', 'What still separates the two, from time stamps taken inside the program (2026-12-17, 20',
      'starts a side): before the window, the fatal-ending routes, the scale awareness, the invoke',
      'key, the context thread and the runtime\'s set-up (about 2.3 ms together); a second window',
      'class and the container window inside the main one, placing the window for its monitor and',
      'its flags (about 2 ms). Two costs were moved behind the show: the search for the engine, which',
      'under Wine competed with the window\'s creation for Wine\'s server (4-5 ms), and the window\'s',
      'icon (about 5 ms). What the program does once the window is shown does not delay it: a build',
      'that stops right after showing the window has it mapped at the same time (1.00-1.02). The',
      'figure moves by about ±0.08 between runs of 40 starts on this machine.');
  } else {
    p('No Windows build was present for this run.');
  }
  p('');
}
// ---- end of the Windows window section ----

p('## Local origin: cost to serve each bundled file', '', `Command: ${code(commands.assets)}`, '',
  'CPU time, µs: median and least of the repetitions. `bare_decode` is a one-shot Brotli decode into',
  'a buffer of the exact size (the floor); `serve` is the whole answer as the program gives it;',
  '`serve_decoding` the same answer decoding the file afresh each time (the road not taken).', '',
  '| File | Content B | Stored B | bare decode median | min | serve median | min | serve / bare | serve_decoding median | decoding / bare |',
  '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|');
for (const key of [...assets.keys()].filter((k) => k.startsWith('bare_decode/'))) {
  const file = key.slice('bare_decode'.length);
  const b = assets.get(key), s = assets.get('serve' + file) ?? {}, d = assets.get('serve_decoding' + file) ?? {};
  p(`| ${file} | ${b.counters.content_bytes ?? 'n/a'} | ${b.counters.stored_bytes ?? 'n/a'} | ${us(b.median)} | ${us(b.min)} | ${us(s.median)} | ${us(s.min)} | ${num(s.median / b.median, 3)} | ${us(d.median)} | ${num(d.median / b.median, 2)} |`);
}
const worker = assets.get('serve_on_worker/sw.js');
if (worker) p('', `\`serve_on_worker/sw.js\` (the answer through the worker pool and back): ${us(worker.median)} µs (min ${us(worker.min)}).`);
p('');

const table = (title, command, map, notes) => {
  p(`## ${title}`, '', `Command: ${code(command)}`, '', '| Benchmark | Median (µs) | Min (µs) |', '|---|---:|---:|');
  for (const [k, e] of map) p(`| \`${k}\`${notes[k] ? ` (${notes[k]})` : ''} | ${us(e.median)} | ${us(e.min)} |`);
  p('');
};
table('Bridge: shell-side cost of one invocation', commands.bridge, bridge, {
  BM_RefusedPluginCommand: 'the typical invocation, refused; goal ≤ 2 µs',
  BM_ChannelFetchWithoutData: '"data not found"', BM_RawBytesPayload64KiB: '64 KiB raw body',
  BM_DecodingFailure: 'no Origin header', BM_NativeMessageRefused: 'native channel, reply as script',
});
table('Shell: event loop and pipe encoding', commands.shell, shell, {
  BM_PostAndRun: 'CPU time', 'BM_CrossThreadCall/real_time': 'wall time: a worker asks the loop thread and waits',
});

const rss = fig('footprint.rss');
p('## Footprint', '', `Command: ${code(commands.footprint)}`, '',
  'Resident memory of the `quillbrook` process alone (the browser\'s processes left out).', '',
  '| When | Resident memory (MiB) |', '|---|---:|',
  `| Window open on the sign-in page | ${num(rss.open, 1)} |`,
  `| After the page made 50,000 invocations (50 bursts of 1,000) | ${num(rss.after, 1)} |`, '',
  'Then one refused invocation with a body of 100 MiB of each kind, one after the other: the',
  'high-water mark of the resident size, reset just before each body, against the resident size',
  'at that moment; and the time from the page\'s call to its answer (the browser building its',
  'message for the body takes most of it).', '',
  '| Body | Resident before (MiB) | Peak (MiB) | Peak above before (MiB) | Above / body | Answered in (s) |', '|---|---:|---:|---:|---:|---:|');
for (const [key, label] of [['json_string', 'JSON text: one string'], ['json_values', 'JSON text: 13 million small numbers'], ['raw_bytes', 'raw bytes']]) {
  const f = fig(`footprint.large.${key}`);
  p(`| ${label} | ${num(f.idle, 1)} | ${num(f.peak, 1)} | ${num(f.above, 1)} | ${num(f.ratio, 2)} | ${num(f.seconds, 1)} |`);
}
p('',
  '| Binary | Size (bytes) | Note |', '|---|---:|---|');
for (const f of [...figures.values()].filter((x) => x.figure.startsWith('size.')))
  p(`| ${f.name} | ${f.bytes ?? 'n/a'} | ${f.note ?? ''} |`);
p('');

const old = existsSync(target) ? readFileSync(target, 'utf8') : '';
const kept = old.includes(MARKER) ? old.slice(old.indexOf(MARKER) + MARKER.length) : '\n';
writeFileSync(target, out.join('\n') + '\n' + MARKER + kept);
