// Replays the Linux edition's record of one table of requests (written by the e2e
// test "one table of requests") against the Windows edition, and compares.
//   node differential.mjs commands <record> <site origin>   stand-in commands, to stdout
//   node differential.mjs compare <record> <calls log> <site origin>
// The two builds point at different sites and make their own invoke keys, so the
// requests are replayed with the Windows build's site origin and key; answers are
// compared with either site's origin written as @SITE@. Nothing else is changed:
// status, reason, header text, body and reply scripts must be byte for byte the same.
import { readFileSync } from 'node:fs';

const [mode, recordFile, third, fourth] = process.argv.slice(2);
const record = JSON.parse(readFileSync(recordFile, 'utf8'));
const linuxSite = new URL(record.page).origin;

// The stand-in's field encoding: '%', controls and bytes beyond ASCII escaped.
const escape = (bytes) =>
  [...bytes].map((c) => (c === 0x25 || c < 0x20 || c >= 0x7f ? `%${c.toString(16).toUpperCase().padStart(2, '0')}` : String.fromCharCode(c))).join('');
const unescape = (text) => {
  const out = [];
  for (let i = 0; i < text.length; ++i) {
    if (text[i] === '%' && i + 2 < text.length) {
      out.push(parseInt(text.slice(i + 1, i + 3), 16));
      i += 2;
    } else {
      out.push(text.charCodeAt(i));
    }
  }
  return Buffer.from(out);
};
const utf8 = (text) => Buffer.from(text, 'utf8');
const swap = (text, from, to) => text.split(from).join(to);
// The stand-in's number for each of the page's frames.
const frameIds = { 'same-site': 1, 'cross-site': 2 };

if (mode === 'commands') {
  const site = third;
  const toWindows = (text) => swap(swap(text, linuxSite, site), record.key, '@KEY@');
  const lines = [];
  for (const r of record.requests) {
    const headers = r.headers.map(([name, value]) => `${name}: ${toWindows(value)}\n`).join('');
    lines.push(['request', r.method, toWindows(r.url), escape(utf8(headers)), escape(Buffer.from(r.body, 'base64'))].join('\t'));
  }
  // The frames exist before the first of them posts.
  for (const [frame, id] of Object.entries(frameIds))
    if (record.messages.some((m) => m.frame === frame)) lines.push(`frame\t${id}`);
  for (const m of record.messages) {
    const text = escape(utf8(toWindows(m.text)));
    if (m.frame === 'top') lines.push(['message', escape(utf8(toWindows(record.page))), text].join('\t'));
    else lines.push(['frame-message', frameIds[m.frame], escape(utf8(toWindows(m.url))), text].join('\t'));
  }
  lines.push('wait\t2000', 'close-window');
  process.stdout.write(lines.join('\n') + '\n');
} else if (mode === 'compare') {
  const site = fourth;
  const calls = readFileSync(third, 'utf8').split('\n').filter((l) => l).map((l) => l.split('\t'));
  const same = (text, from) => swap(text, from, '@SITE@');
  const linuxAnswer = (a) =>
    a === null ? 'no answer' : a.unanswered ? a.unanswered : JSON.stringify([a.status, a.reason, same(a.headers, linuxSite),
      same(Buffer.from(a.body, 'base64').toString('latin1'), linuxSite)]);
  const windows = new Map();
  for (const c of calls) {
    if (c[0] === 'response')
      windows.set(Number(c[1]), JSON.stringify([Number(c[2]), unescape(c[3]).toString('utf8'),
        same(unescape(c[4]).toString('utf8'), site), same(unescape(c[5] ?? '').toString('latin1'), site)]));
    else if (c[0] === 'no-response' || c[0] === 'unfiltered') windows.set(Number(c[1]), c[0]);
  }
  const replies = /^(window\.__KAVRI_INTERNALS__\.runCallback\(|console\.error\()/;
  // Each document's replies, in the order it got them: which document a reply reached
  // is compared too.
  const frameNames = Object.fromEntries(Object.entries(frameIds).map(([name, id]) => [id, name]));
  const windowsReplies = calls
    .filter((c) => c[0] === 'execute' || c[0] === 'frame-execute')
    .map((c) => (c[0] === 'execute' ? { frame: 'top', script: unescape(c[1]).toString('utf8') }
      : { frame: frameNames[c[1]] ?? `frame ${c[1]}`, script: unescape(c[2]).toString('utf8') }))
    .filter((r) => replies.test(r.script));
  const differences = [];
  record.requests.forEach((r, i) => {
    const linux = linuxAnswer(r.answer);
    const win = windows.get(i + 1) ?? 'no answer';
    if (linux !== win) differences.push(`request ${i + 1}: ${r.method} ${r.url}\n  Linux:   ${linux}\n  Windows: ${win}`);
  });
  const byFrame = (list, origin) => {
    const out = {};
    for (const r of list) (out[r.frame] ??= []).push(same(r.script, origin));
    return out;
  };
  const linuxReplies = byFrame(record.replies, linuxSite);
  const winReplies = byFrame(windowsReplies, site);
  for (const frame of new Set([...Object.keys(linuxReplies), ...Object.keys(winReplies)])) {
    const linux = JSON.stringify(linuxReplies[frame] ?? []);
    const win = JSON.stringify(winReplies[frame] ?? []);
    if (linux !== win) differences.push(`reply scripts in ${frame}\n  Linux:   ${linux}\n  Windows: ${win}`);
  }
  if (differences.length) {
    console.error(`${differences.length} difference(s) between the editions:\n${differences.join('\n')}`);
    process.exit(1);
  }
  const frames = Object.keys(linuxReplies).length;
  console.log(`the same answers to ${record.requests.length} requests and ${record.replies.length} reply scripts ` +
    `in ${frames} documents (${record.messages.length} native messages)`);
} else {
  console.error('usage: differential.mjs commands|compare ...');
  process.exit(2);
}
