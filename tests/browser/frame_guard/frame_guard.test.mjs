// The guard the Windows engine puts around its scripts on runtimes whose request
// filters see only the top-level document and frames of its origin: in real Chromium,
// with the script added to every document as the engine adds it, the guarded script
// runs in the page, a same-origin frame and a frame written in place (srcdoc), and
// not in a frame of another origin or a sandboxed one.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { launchChromium } from '../lib/chromium.mjs';

const source = process.env.QB_SOURCE_DIR || path.resolve(import.meta.dirname, '../../..');
let servers = [];
let browser;

// The engine replaces the placeholder (and its semicolon) with the script between
// two line breaks.
async function guarded(script) {
  const guard = await readFile(path.join(source, 'shell/win32/js/frame_guard.js'), 'utf8');
  const placeholder = '__QB_GUARDED_SCRIPT__;';
  assert.ok(guard.includes(placeholder));
  return guard.replace(placeholder, () => `\n${script}\n`);
}

function serve(handler) {
  return new Promise((resolve) => {
    const server = http.createServer(handler);
    server.listen(0, '127.0.0.1', () => {
      servers.push(server);
      resolve(`http://127.0.0.1:${server.address().port}`);
    });
  });
}

before(async () => { browser = await launchChromium(); });
after(async () => {
  await browser?.close();
  for (const s of servers) s.close();
});

test('the guarded script runs in the page and frames of its origin only', async () => {
  const frame = (name) => `<!doctype html><title>${name}</title><p>${name}`;
  const other = await serve((req, res) => res.end(frame('other')));
  const site = await serve((req, res) => {
    if (req.url === '/same') return res.end(frame('same'));
    res.end(`<!doctype html><title>top</title>
      <iframe name="same" src="/same"></iframe>
      <iframe name="srcdoc" srcdoc="<p>srcdoc"></iframe>
      <iframe name="other" src="${other}/"></iframe>
      <iframe name="sandboxed" sandbox="allow-scripts" src="/same"></iframe>`);
  });
  // Reads the marker at document creation, before anything of the page ran.
  await browser.context.addInitScript({ content: await guarded('window.__qbGuardedRan = true;') });
  const page = await browser.context.newPage();
  await page.goto(`${site}/`, { waitUntil: 'load' });
  const ran = {};
  for (const f of page.frames()) {
    ran[f === page.mainFrame() ? 'top' : f.name()] = await f.evaluate(() => window.__qbGuardedRan === true);
  }
  assert.deepEqual(ran, { top: true, same: true, srcdoc: true, other: false, sandboxed: false });
});
