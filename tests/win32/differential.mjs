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

if (mode === 'commands') {
  const site = third;
  const toWindows = (text) => swap(swap(text, linuxSite, site), record.key, '@KEY@');
  const lines = [];
  for (const r of record.requests) {
    const headers = r.headers.map(([name, value]) => `${name}: ${toWindows(value)}\n`).join('');
    lines.push(['request', r.method, toWindows(r.url), escape(utf8(headers)), escape(Buffer.from(r.body, 'base64'))].join('\t'));
  }
  for (const m of record.messages) lines.push(['message', escape(utf8(toWindows(record.page))), escape(utf8(toWindows(m)))].join('\t'));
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
  const windowsReplies = calls.filter((c) => c[0] === 'execute').map((c) => unescape(c[1]).toString('utf8')).filter((s) => replies.test(s));
  const differences = [];
  record.requests.forEach((r, i) => {
    const linux = linuxAnswer(r.answer);
    const win = windows.get(i + 1) ?? 'no answer';
    if (linux !== win) differences.push(`request ${i + 1}: ${r.method} ${r.url}\n  Linux:   ${linux}\n  Windows: ${win}`);
  });
  const linuxReplies = record.replies.map((s) => same(s, linuxSite));
  const winReplies = windowsReplies.map((s) => same(s, site));
  if (JSON.stringify(linuxReplies) !== JSON.stringify(winReplies))
    differences.push(`reply scripts\n  Linux:   ${JSON.stringify(linuxReplies)}\n  Windows: ${JSON.stringify(winReplies)}`);
  if (differences.length) {
    console.error(`${differences.length} difference(s) between the editions:\n${differences.join('\n')}`);
    process.exit(1);
  }
  console.log(`the same answers to ${record.requests.length} requests and ${linuxReplies.length} reply scripts ` +
    `(${record.messages.length} native messages)`);
} else {
  console.error('usage: differential.mjs commands|compare ...');
  process.exit(2);
}
