// Differential check of our URL parser against Node's URL.
//   node fuzz/url_differential.mjs <path to qb_urlcheck> [count] [seed]
// Generates inputs (built from URL pieces, and the conformance cases mutated),
// parses each with both, alone and against a set of bases, and compares
// acceptance and every getter. Disagreements of a known kind are counted under
// their explanation; any other fails the run and is printed.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { domainToUnicode, fileURLToPath } from 'node:url';

const [driver, countArg = '100000', seedArg = '12'] = process.argv.slice(2);
if (!driver) {
  console.error('usage: node url_differential.mjs <qb_urlcheck> [count] [seed]');
  process.exit(2);
}
const count = Number(countArg);
const here = dirname(fileURLToPath(import.meta.url));

// A small seeded generator, so a disagreement can be found again.
let state = Number(seedArg) >>> 0;
function random() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (list) => list[Math.floor(random() * list.length)];
const maybe = (p, list) => (random() < p ? pick(list) : '');

const schemes = ['http', 'https', 'HTTP', 'ws', 'wss', 'ftp', 'file', 'FILE', 'foo', 'data', 'javascript',
  'blob', 'mailto', 'sc', 'a+b-c.d', 'kavri', 'ipc', 'about'];
const separators = ['://', ':/', ':', ':///', ':\\\\', ':\\', '://///', ':/\\'];
const userinfos = ['u@', 'u:p@', '@', ':@', 'u%20:p@@', 'ü:ß@', 'a b:c"d@', 'u:@', '%41@'];
const hosts = ['example.com', 'EXAMPLE.com', 'kavri.localhost', 'localhost', '127.0.0.1', '0x7f.1', '0177.0.0.1',
  '1.2.3', '4294967295', '4294967296', '1.2.3.4.', '09.1', '0x', '0x100000000', '1.2.3.256', '[::1]',
  '[1:2::3:4]', '[::ffff:1.2.3.4]', '[1::', '[::1.2.3]', '[0:0:0:0:0:0:0:0:1]', '[:1]', 'ex ample', 'ex%41mple',
  'xn--nxasmq6b', 'xn--a', 'bücher.de', 'café.fr', 'ΕΛΛΆΔΑ.gr', 'пример.рф', '例え.jp', 'ＡＢＣ.com', '%00',
  'a..b', '.', '..', '', 'a.b.c.d.e', '%zz', 'a<b', 'a^b', 'a|b', 'ex\tample', 'Ab%2eC', '%E2%82%AC', '1.2.0x3',
  '\u00ad', 'faß.de', 'ﬃ.com', 'ǅ.com', 'česko.cz', 'xn--esko-fua.cz', 'XN--E1AFMKFD.com', 'a\u200db', 'xn--abc-', 'a%2Eb', '%31.2.3.4', 'x'.repeat(70) + '.com', '9.a', 'a.9', '08'];
const ports = [':', ':80', ':443', ':0', ':65535', ':65536', ':8x', ': 1', ':00080', ':21', ':-1'];
const paths = ['/', '/a/b', '/a/../b', '/./a', '/%2e%2E/a', '/a/.%2e/b', '\\a\\b', '/a b', '/ü', '/%zz', '/C:/x',
  '/c|/x', '/..', '/a/./', '//x', '/{}`', '/a/%2F/b', '/...', '/.\\.', 'a/b', '../x', './', 'C:', '/C|',
  '/a\u0000b', '/\u00e9\u0301', '/%e9', '/a;b=c', '/😀', '/a/..\\..'];
const queries = ['?', '?a=b', '?a b', "?'x'", '?ü', '?%', '?#', '??', '?a=%zz&b', '?`{}'];
const fragments = ['#', '#f', '#a b', '#`x`', '#ü', '##', '#%00', '#<>'];
const spaces = [' ', '\t', '\n', '\r', '\u0000', '\u001f', '\u00a0', ' \t'];
const bases = [undefined, 'http://kavri.localhost/a/b?q#f', 'file:///C:/dir/file', 'about:blank', 'sc://h/p',
  'https://a.b/c/d;e?f#g', 'file://host/share/x', 'data:text/plain,x'];

function generated() {
  let s = '';
  const kind = random();
  if (kind < 0.6) {
    s += pick(schemes) + pick(separators) + maybe(0.2, userinfos) + maybe(0.9, hosts) + maybe(0.25, ports);
  } else if (kind < 0.75) {
    s += '//' + maybe(0.2, userinfos) + pick(hosts) + maybe(0.25, ports);
  }
  const segments = Math.floor(random() * 3);
  for (let i = 0; i < segments; i++) s += pick(paths);
  s += maybe(0.3, queries) + maybe(0.25, fragments);
  if (random() < 0.1) s = pick(spaces) + s;
  if (random() < 0.1) s += pick(spaces);
  if (random() < 0.1) {
    const at = Math.floor(random() * (s.length + 1));
    s = s.slice(0, at) + pick(['\t', '\n', '\r']) + s.slice(at);
  }
  return s;
}

const palette = ['/', '\\', ':', '@', '%', '.', '?', '#', '[', ']', '0', 'a', 'x', ' ', '\t', 'ü', '€', '😀', '%2e', '..'];
const cases = JSON.parse(readFileSync(join(here, '..', 'tests', 'base', 'data', 'urltestdata.json'), 'utf8'))
  .filter((c) => typeof c === 'object');
function mutated() {
  const c = pick(cases);
  let s = c.input;
  const edits = 1 + Math.floor(random() * 3);
  for (let i = 0; i < edits; i++) {
    const at = Math.floor(random() * (s.length + 1));
    const what = random();
    if (what < 0.4) s = s.slice(0, at) + pick(palette) + s.slice(at);
    else if (what < 0.7) s = s.slice(0, at) + s.slice(at + 1);
    else s = s.slice(0, at) + pick(palette) + s.slice(at + 1);
  }
  return [s, c.base ?? undefined];
}

// Inputs are valid Unicode: lone surrogates cannot cross the JSON line intact.
const wellFormed = (s) => s.isWellFormed?.() ?? !/[\ud800-\udfff]/.test(s.replace(/[\ud800-\udbff][\udc00-\udfff]/g, ''));
const inputs = [];
while (inputs.length < count) {
  const [input, base] = random() < 0.5 ? [generated(), pick(bases)] : mutated();
  if (wellFormed(input)) inputs.push([input, base]);
}

const fields = ['href', 'origin', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname',
  'search', 'hash'];

function node(input, base) {
  try {
    const u = new URL(input, base);
    return Object.fromEntries([['ok', true], ...fields.map((f) => [f, u[f]])]);
  } catch {
    return { ok: false };
  }
}

// Known kinds of disagreement, each with the reason it is not a fault of ours.
const special = new Set(['http:', 'https:', 'ws:', 'wss:', 'ftp:', 'file:']);
// What the parser sees once tabs and newlines are removed and C0 controls and
// spaces trimmed, as the standard does before anything else.
const cleaned = (s) => s.replace(/[\t\n\r]/g, '').replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '');
const opaqueBase = (base) => {
  try {
    const u = new URL(base);
    return !u.pathname.startsWith('/') && u.host === '';
  } catch {
    return false;
  }
};
const explanations = [
  {
    name: "Node accepts a relative input with a '#' anywhere against a base with an opaque path",
    why: "the standard (no-scheme state) allows only an input that starts with '#' against such a " +
      "base; Node 20 accepts any input holding a '#' (new URL('x#', 'about:blank') gives " +
      "'about:blank/x#'); we refuse, as the standard says",
    test: (input, ours, theirs, base) => !ours.ok && theirs.ok && opaqueBase(base) &&
      cleaned(input).includes('#') && !cleaned(input).startsWith('#'),
  },
  {
    name: "Node drops the empty segment a trailing '..' leaves in a non-special URL",
    why: "the standard's path state shortens the path for a final '..' and then appends an " +
      "empty segment, so 'sc://h/..' is 'sc://h/'; Node 20 gives 'sc://h'",
    test: (input, ours, theirs) => ours.ok && theirs.ok && !special.has(ours.protocol) &&
      ours.pathname === theirs.pathname + '/' &&
      fields.every((f) => f === 'href' || f === 'pathname' || ours[f] === theirs[f]) &&
      /(^|[/\\])(\.|%2e){2}$/i.test(cleaned(input).split(/[?#]/)[0]),
  },
  {
    name: "a space before '?' or '#' in an opaque path",
    why: "the current standard writes that one space as '%20' (so that trimming the path " +
      "never loses it); Node 20 follows the older text and keeps it as it is",
    test: (input, ours, theirs) => ours.ok && theirs.ok && theirs.pathname.endsWith(' ') &&
      ours.pathname === theirs.pathname.slice(0, -1) + '%20' &&
      fields.every((f) => f === 'href' || f === 'pathname' || ours[f] === theirs[f]),
  },
  {
    name: "Node leaves '.' or '..' segments in the path",
    why: "the standard removes every single- and double-dot segment; Node 20 skips that " +
      "whenever the path also holds a segment starting with '.' and another character " +
      "('http://h/a/.x//..' stays as it is); ours gives 'http://h/a/.x/'",
    test: (input, ours, theirs) => ours.ok && theirs.ok &&
      theirs.pathname.split('/').some((s) => s === '.' || s === '..') &&
      !ours.pathname.split('/').some((s) => s === '.' || s === '..'),
  },
  {
    name: "Node keeps a file URL's first segment that only starts like a drive letter",
    why: "the standard keeps a first segment against '..' only when it is exactly a drive " +
      "letter ('c:'); Node 20 also keeps 'u:p@host' and the like",
    test: (input, ours, theirs) => ours.ok && theirs.ok && ours.protocol === 'file:' &&
      /^\/[a-zA-Z][:|][^/]+/.test(theirs.pathname) &&
      // With that segment gone, a drive letter may come first, and is then written 'c:'.
      theirs.pathname.replace(/^\/[^/]+/, '').replace(/^\/([a-zA-Z])\|(?=\/|$)/, '/$1:') === ours.pathname &&
      fields.every((f) => f === 'href' || f === 'pathname' || ours[f] === theirs[f]),
  },
  {
    name: 'a punycode label that decodes to ASCII only',
    why: "'xn--abc-' decodes to 'abc'; current UTS #46 refuses such a label (it would be a " +
      "second name for an ASCII one), which we do; the ada 2.7 tables in Node 20 accept it",
    test: (input, ours, theirs) => !ours.ok && theirs.ok && /internationalised/.test(ours.error ?? '') &&
      theirs.hostname.split('.').some((l) => {
        if (!l.startsWith('xn--')) return false;
        try {
          return /^[\x00-\x7f]*$/.test(domainToUnicode(l));
        } catch {
          return false;
        }
      }),
  },
];

const child = spawn(driver, [], { stdio: ['pipe', 'pipe', 'inherit'] });
const lines = [];
let rest = '';
child.stdout.setEncoding('utf8');
child.stdout.on('data', (chunk) => {
  const parts = (rest + chunk).split('\n');
  rest = parts.pop();
  lines.push(...parts);
});
const done = new Promise((resolve) => child.on('close', resolve));
for (const [input, base] of inputs) child.stdin.write(JSON.stringify(base === undefined ? [input] : [input, base]) + '\n');
child.stdin.end();
const code = await done;
if (code !== 0 || lines.length !== inputs.length) {
  console.error(`driver ended with ${code} after ${lines.length} of ${inputs.length} answers`);
  process.exit(1);
}

let agreed = 0;
let bothRefused = 0;
const explained = new Map();
const unexplained = [];
inputs.forEach(([input, base], i) => {
  const ours = JSON.parse(lines[i]);
  const theirs = node(input, base);
  const same = ours.ok === theirs.ok && (!ours.ok || fields.every((f) => ours[f] === theirs[f]));
  if (same) {
    if (ours.ok) agreed++;
    else bothRefused++;
    return;
  }
  const known = explanations.find((e) => e.test(input, ours, theirs, base));
  if (known) {
    explained.set(known.name, (explained.get(known.name) ?? 0) + 1);
    return;
  }
  const field = ours.ok && theirs.ok ? fields.find((f) => ours[f] !== theirs[f]) : 'accepted';
  unexplained.push({ input, base, field, ours: ours.ok ? ours[field] : ours.error, theirs: theirs.ok ? theirs[field] : 'refused' });
});

console.log(`URL differential (Node ${process.versions.node}, seed ${seedArg}): ${inputs.length} inputs, ` +
  `${agreed} parsed alike, ${bothRefused} refused by both, ` +
  `${[...explained.values()].reduce((a, b) => a + b, 0)} explained, ${unexplained.length} unexplained`);
for (const [name, n] of explained) {
  console.log(`  explained (${n}): ${name}`);
  console.log(`    ${explanations.find((e) => e.name === name).why}`);
}
for (const d of unexplained.slice(0, 40)) console.log('  UNEXPLAINED', JSON.stringify(d));
process.exit(unexplained.length === 0 ? 0 : 1);
