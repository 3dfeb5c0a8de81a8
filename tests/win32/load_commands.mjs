// The stand-in's commands for load through the Windows engine: each round fires
// <count> custom-protocol calls, <count> native messages and <count> local-origin
// requests across every bundled file, none waiting for another, and waits for all
// the answers. Every answer is checked by the stand-in against what it must be:
// the refusal for the calls and messages, each file's own bytes for the local origin.
//   node load_commands.mjs <public folder> <site origin> <rounds> <count>
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

const [publicDir, site, rounds, count] = process.argv.slice(2);
const refusal = 'Command plugin:window|set_title not allowed by ACL';

// FNV-1a, 64 bits, over the status line the stand-in hashes and the body.
const fnv1a = (bytes, h = 0xcbf29ce484222325n) => {
  for (const b of bytes) h = BigInt.asUintN(64, (h ^ BigInt(b)) * 0x100000001b3n);
  return h;
};
const answerHash = (status, body) => fnv1a(body, fnv1a(Buffer.from(`${status}\n`))).toString(16);

const files = [];
const walk = (dir, prefix = '') => {
  for (const entry of readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    if (entry.isDirectory()) walk(path.join(dir, entry.name), `${prefix}${entry.name}/`);
    else files.push(prefix + entry.name);
  }
};
walk(publicDir);
const kavri = files.map((f) => `${f}=${answerHash(200, readFileSync(path.join(publicDir, f)))}`).join(',');
const headers = ['Content-Type: application/json', 'Kavri-Invoke-Key: @KEY@', `Origin: ${site}`,
  'Kavri-Callback: 1', 'Kavri-Error: 2'].map((h) => `${h}%0A`).join('');

const lines = [];
for (let round = 1; round <= Number(rounds); ++round) {
  lines.push(`mark\tround ${round}`);
  lines.push(['burst', 'ipc', count, headers, refusal].join('\t'), 'burst-wait\t120000');
  lines.push(['burst', 'message', count, `${site}/login`, refusal].join('\t'), 'burst-wait\t120000');
  lines.push(['burst', 'kavri', count, kavri].join('\t'), 'burst-wait\t120000');
}
lines.push('close-window');
process.stdout.write(lines.join('\n') + '\n');
