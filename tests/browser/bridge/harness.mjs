// Runs the real C++ bridge (qb_bridge_test_host) behind Chromium: its injection list as
// init scripts, "http://ipc.localhost" requests answered by its custom-protocol handler,
// and the native message port answered by its native-message handler.
import { spawn } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../lib/chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const INVOKE_KEY = 'Qb7x&Kr9.Lm2!Zp4@Wd0'; // the host's fixed key

function hostPath() {
  if (process.env.QB_BRIDGE_TEST_HOST) return process.env.QB_BRIDGE_TEST_HOST;
  const build = process.env.QB_BUILD_DIR || path.resolve(here, '../../../build/bridge');
  return path.join(build, 'tests/browser/bridge/qb_bridge_test_host');
}

class HostPipe {
  constructor(file) {
    this.proc = spawn(file, [], { stdio: ['pipe', 'pipe', 'pipe'] });
    this.stderr = '';
    this.proc.stderr.on('data', (d) => { this.stderr += d; });
    this.pending = new Map();
    this.next = 1;
    readline.createInterface({ input: this.proc.stdout }).on('line', (line) => {
      const reply = JSON.parse(line);
      this.pending.get(reply.id)?.(reply);
      this.pending.delete(reply.id);
    });
  }
  call(request) {
    const id = this.next++;
    return new Promise((resolve) => {
      this.pending.set(id, resolve);
      this.proc.stdin.write(`${JSON.stringify({ ...request, id })}\n`);
    });
  }
  close() {
    this.proc.stdin.end();
  }
}

const PAGE = '<!doctype html><html><head><title>page</title></head><body></body></html>';

// A stand-in for the remote site, on loopback; "?csp=1" adds a policy that forbids
// connecting anywhere but the page's own origin.
function startSite() {
  const server = http.createServer((req, res) => {
    const headers = { 'Content-Type': 'text/html' };
    if (req.url.includes('csp=1')) headers['Content-Security-Policy'] = "connect-src 'self'";
    res.writeHead(200, headers);
    res.end(PAGE);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

// `https` and `freeze` are the webview's useHttpsScheme and the prototype-freeze setting.
export async function startHarness({ https = false, freeze = false } = {}) {
  const host = new HostPipe(hostPath());
  const site = await startSite();
  const browser = await launchChromium();
  const { context } = browser;

  // What reached the shell, in arrival order, and knobs the tests turn.
  const ipcLog = [];
  const nativeLog = [];
  const knobs = { label: 'main', doubleContentType: false };

  for (const standIn of ['native_port.js', 'forced_random.js', 'request_log.js']) {
    await context.addInitScript({ content: await readFile(path.join(here, standIn), 'utf8') });
  }
  const { scripts } = await host.call({ op: 'scripts', window: 'main', webview: 'main', https, freeze });
  for (const content of scripts) await context.addInitScript({ content });

  // Requests are taken at the DevTools Fetch layer, as the shell's own engine layer takes
  // them, so the CORS preflight reaches the transport too.
  async function answer(cdp, { requestId, request }) {
    if (request.url.startsWith('http://kavri.localhost/')) {
      // The local origin, so a page can be local for the access check.
      return cdp.send('Fetch.fulfillRequest', {
        requestId, responseCode: 200, responseHeaders: [{ name: 'Content-Type', value: 'text/html' }],
        body: Buffer.from(PAGE).toString('base64'),
      });
    }
    const body = Buffer.concat((request.postDataEntries ?? []).map((e) => Buffer.from(e.bytes ?? '', 'base64')));
    const reply = await host.call({
      op: 'ipc',
      label: knobs.label,
      method: request.method,
      uri: request.url,
      headers: Object.entries(request.headers),
      body: body.toString('hex'),
    });
    ipcLog.push({ method: request.method, decoded: reply.decoded, status: reply.status, headers: reply.headers });
    if (reply.dropped) return cdp.send('Fetch.failRequest', { requestId, errorReason: 'Failed' });
    const headers = reply.headers.map(([name, value]) => ({ name, value }));
    if (knobs.doubleContentType) {
      for (const h of headers) if (h.name === 'Content-Type') h.value = `${h.value}, ${h.value}`;
    }
    return cdp.send('Fetch.fulfillRequest', {
      requestId, responseCode: reply.status, responseHeaders: headers, body: Buffer.from(reply.body, 'hex').toString('base64'),
    });
  }

  return {
    host,
    context,
    site,
    ipcLog,
    nativeLog,
    knobs,
    // A fresh page with its console collected.
    async open(url = `${site.origin}/page`) {
      const page = await context.newPage();
      const cdp = await context.newCDPSession(page);
      // The native message channel, as the shell's engine layer makes it: a DevTools
      // binding, which is native code (a binding written in script would run the
      // page's own built-ins on every message). Replies are evaluated where the
      // message came from.
      cdp.on('Runtime.bindingCalled', async ({ name, payload: text, executionContextId }) => {
        if (name !== '__qbNativePost') return;
        const reply = await host.call({ op: 'native', label: 'main', message: text, url: page.url() });
        nativeLog.push({ message: JSON.parse(text), decoded: reply.decoded, scripts: reply.scripts });
        for (const script of reply.scripts) {
          await cdp.send('Runtime.evaluate', { expression: script, contextId: executionContextId }).catch(() => {});
        }
      });
      await cdp.send('Runtime.enable');
      await cdp.send('Runtime.addBinding', { name: '__qbNativePost' });
      cdp.on('Fetch.requestPaused', (event) => answer(cdp, event).catch(() => {}));
      await cdp.send('Fetch.enable', {
        patterns: [{ urlPattern: 'http://ipc.localhost/*' }, { urlPattern: 'https://ipc.localhost/*' },
          { urlPattern: 'http://kavri.localhost/*' }],
      });
      const consoleMessages = [];
      page.on('console', (m) => consoleMessages.push({ type: m.type(), text: m.text() }));
      await page.goto(url);
      return { page, consoleMessages };
    },
    async close() {
      await browser.close();
      await site.close();
      host.close();
    },
  };
}
