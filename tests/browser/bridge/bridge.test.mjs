// The page-side bridge in real headless Chromium, answered by the real C++ transport.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, INVOKE_KEY } from './harness.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const refusal = (cmd) => `Command ${cmd} not allowed by ACL`;

// Calls invoke in the page; the payload, when given, is an expression built there.
function invoke(page, cmd, { payloadExpr, options } = {}) {
  return page.evaluate(async ({ cmd, payloadExpr, options }) => {
    const K = window.__KAVRI_INTERNALS__;
    const args = payloadExpr === undefined ? [cmd] : [cmd, new Function(`return (${payloadExpr});`)(), options];
    try {
      const value = await K.invoke(...args);
      return { resolved: value instanceof ArrayBuffer ? { bytes: [...new Uint8Array(value)] } : value };
    } catch (e) {
      return { rejected: e instanceof Error ? `Error: ${e.message}` : e };
    }
  }, { cmd, payloadExpr, options });
}

const arrived = (cmd) => h.ipcLog.findLast((e) => e.decoded?.cmd === cmd)?.decoded;

test('page objects are read-only, the pattern is frozen, and the key is nowhere to be found', async () => {
  const { page } = await h.open();
  const seen = await page.evaluate((key) => {
    const d = (o, k) => {
      const x = Object.getOwnPropertyDescriptor(o, k);
      return x && `${'value' in x ? 'value' : 'accessor'} w=${x.writable} e=${x.enumerable} c=${x.configurable}`;
    };
    const K = window.__KAVRI_INTERNALS__;
    const members = {};
    for (const name of Object.getOwnPropertyNames(K)) members[name] = d(K, name);
    const deepFrozen = (o) => Object.isFrozen(o) && Object.values(o).every((v) => typeof v !== 'object' || deepFrozen(v));
    const texts = [];
    for (const name of Object.getOwnPropertyNames(window)) {
      let v;
      try { v = window[name]; } catch { continue; }
      if (typeof v === 'string' || typeof v === 'function') texts.push(String(v));
    }
    for (const name of Object.getOwnPropertyNames(K)) {
      if (typeof K[name] === 'function' || typeof K[name] === 'string') texts.push(String(K[name]));
    }
    return {
      isKavri: [window.isKavri, d(window, 'isKavri')],
      root: d(window, '__KAVRI_INTERNALS__'),
      members,
      pattern: [K.__KAVRI_PATTERN__, deepFrozen(K.__KAVRI_PATTERN__)],
      ipcFrozen: Object.isFrozen(K.ipc),
      nativePort: [Object.isFrozen(window.ipc), d(window, 'ipc')],
      metadata: K.metadata,
      plugins: Object.keys(K.plugins),
      path: [K.plugins.path, d(K.plugins, 'path')],
      eventInternals: [Object.getOwnPropertyNames(window.__KAVRI_EVENT_PLUGIN_INTERNALS__),
        d(window, '__KAVRI_EVENT_PLUGIN_INTERNALS__')],
      dispatcher: [typeof window.__internal_unstable_listeners_function_id__,
        d(window, '__internal_unstable_listeners_function_id__')],
      listenerTable: '__internal_unstable_listeners_object_id__' in window,
      callbacksIsMap: K.callbacks instanceof Map,
      keyVisible: texts.some((t) => t.includes(key)) || JSON.stringify(K).includes(key),
      assignmentIgnored: (() => { K.invoke = null; window.isKavri = false; return typeof K.invoke === 'function' && window.isKavri === true; })(),
    };
  }, INVOKE_KEY);

  const readOnly = 'value w=false e=false c=false';
  assert.deepEqual(seen.isKavri, [true, readOnly]);
  assert.equal(seen.root, readOnly);
  const { plugins, ...rest } = seen.members;
  assert.equal(plugins, 'value w=true e=true c=true'); // an ordinary member of the root object
  assert.deepEqual(Object.keys(rest).sort(), ['__KAVRI_PATTERN__', 'callbacks', 'convertFileSrc', 'invoke', 'ipc',
    'metadata', 'postMessage', 'runCallback', 'transformCallback', 'unregisterCallback']);
  for (const [name, descriptor] of Object.entries(rest)) assert.equal(descriptor, readOnly, name);
  assert.deepEqual(seen.pattern, [{ pattern: 'brownfield' }, true]);
  assert.equal(seen.ipcFrozen, true);
  assert.deepEqual(seen.nativePort, [true, readOnly]);
  assert.deepEqual(seen.metadata, { currentWindow: { label: 'main' }, currentWebview: { label: 'main' } });
  assert.deepEqual(seen.plugins, []); // `path` is read-only, so not enumerable
  assert.deepEqual(seen.path, [{ sep: '\\', delimiter: ';' }, readOnly]);
  assert.deepEqual(seen.eventInternals, [['unregisterListener'], readOnly]);
  assert.deepEqual(seen.dispatcher, ['function', readOnly]);
  assert.equal(seen.listenerTable, false);
  assert.equal(seen.callbacksIsMap, true);
  assert.equal(seen.keyVisible, false);
  assert.equal(seen.assignmentIgnored, true);
  await page.close();
});

test('convertFileSrc', async () => {
  const { page } = await h.open();
  const results = await page.evaluate(() => {
    const f = window.__KAVRI_INTERNALS__.convertFileSrc;
    return [f('plugin:event|listen', 'ipc'), f('C:\\a b\\ü.png'), f('x/y?z#w', 'kavri')];
  });
  assert.deepEqual(results, [
    'http://ipc.localhost/plugin%3Aevent%7Clisten',
    'http://asset.localhost/C%3A%5Ca%20b%5C%C3%BC.png',
    'http://kavri.localhost/x%2Fy%3Fz%23w',
  ]);
  await page.close();
});

test('payload encodings as they arrive at the shell', async () => {
  const { page } = await h.open();
  const cases = [
    { name: 'no payload', payloadExpr: undefined, json: {} },
    { name: 'null', payloadExpr: 'null', json: null },
    { name: 'two-byte Uint8Array', payloadExpr: 'new Uint8Array([7, 255])', bytes: '07ff' },
    { name: 'ArrayBuffer', payloadExpr: 'new Uint8Array([1, 2, 3]).buffer', bytes: '010203' },
    { name: 'Map', payloadExpr: 'new Map([["a", 1], ["b", [true]]])', json: { a: 1, b: [true] } },
    { name: 'own conversion', payloadExpr: '({ __KAVRI_TO_IPC_KEY__: () => ({ converted: 42 }) })', json: { converted: 42 } },
    { name: 'nested values', payloadExpr: '({ m: new Map([["k", new Uint8Array([3])]]), b: new Uint8Array([4]).buffer })',
      json: { m: { k: [3] }, b: [4] } },
  ];
  for (const [i, c] of cases.entries()) {
    const cmd = `plugin:test|payload_${i}`;
    const result = await invoke(page, cmd, { payloadExpr: c.payloadExpr });
    assert.deepEqual(result, { rejected: refusal(cmd) }, c.name);
    const decoded = arrived(cmd);
    const type = decoded.headers.find(([n]) => n === 'content-type')?.[1];
    if ('bytes' in c) {
      assert.equal(type, 'application/octet-stream', c.name);
      assert.equal(decoded.bytes, c.bytes, c.name);
    } else {
      assert.equal(type, 'application/json', c.name);
      assert.deepEqual(decoded.json, c.json, c.name);
    }
    assert.equal(decoded.keyMatches, true, c.name);
    assert.equal(new URL(decoded.url).origin, h.site.origin, c.name);
  }
  await page.close();
});

test("the client's fixed headers override the caller's", async () => {
  const { page } = await h.open();
  const cmd = 'plugin:test|headers';
  const result = await invoke(page, cmd, {
    payloadExpr: '{}',
    options: { headers: { 'Kavri-Invoke-Key': 'forged', 'Kavri-Callback': '1', 'Kavri-Error': '2',
      'Content-Type': 'text/plain', 'X-Custom': 'kept' } },
  });
  assert.deepEqual(result, { rejected: refusal(cmd) });
  const decoded = arrived(cmd);
  const values = (name) => decoded.headers.filter(([n]) => n === name).map(([, v]) => v);
  assert.equal(decoded.keyMatches, true);
  assert.deepEqual(values('kavri-invoke-key'), [INVOKE_KEY]);
  assert.deepEqual(values('content-type'), ['application/json']);
  assert.deepEqual(values('x-custom'), ['kept']);
  assert.deepEqual(values('kavri-callback'), [String(decoded.callback)]);
  assert.notEqual(decoded.callback, decoded.error);
  // The page's own headers make the request non-simple: the transport answered its
  // preflight before the POST could go.
  const last = h.ipcLog.findLastIndex((e) => e.decoded?.cmd === cmd);
  assert.equal(h.ipcLog[last - 1]?.method, 'OPTIONS');
  await page.close();
});

test('replies are read by their content type', async () => {
  const { page } = await h.open();
  const fetchCmd = 'plugin:__KAVRI_CHANNEL__|fetch';

  // JSON error reply: the promise rejects with the parsed string.
  assert.deepEqual(await invoke(page, 'plugin:window|set_title'), { rejected: refusal('plugin:window|set_title') });

  // The same type twice, joined by a comma: the first copy decides.
  h.knobs.doubleContentType = true;
  try {
    assert.deepEqual(await invoke(page, 'plugin:window|set_title'), { rejected: refusal('plugin:window|set_title') });
  } finally {
    h.knobs.doubleContentType = false;
  }

  // Raw bytes with "ok": resolves with an ArrayBuffer.
  await h.host.call({ op: 'put', channel: 7, body: '0102ff' });
  const channel = (id) => ({ payloadExpr: '{}', options: { headers: { 'Kavri-Channel-Id': id } } });
  assert.deepEqual(await invoke(page, fetchCmd, channel('7')), { resolved: { bytes: [1, 2, 255] } });
  assert.deepEqual(await invoke(page, fetchCmd, channel('7')), { rejected: 'data not found' });
  assert.deepEqual(await invoke(page, fetchCmd, channel('-1')), { rejected: 'missing channel id header' });
  assert.deepEqual(await invoke(page, fetchCmd), { rejected: 'missing channel id header' });

  // A transport error has no "Kavri-Response": it settles as an error with the text.
  h.knobs.label = 'gone';
  try {
    assert.deepEqual(await invoke(page, 'plugin:window|set_title'), { rejected: 'failed to acquire webview reference' });
  } finally {
    h.knobs.label = 'main';
  }
  await page.close();

  // Application commands: not found on the local origin, refused elsewhere.
  const local = await h.open('http://kavri.localhost/index.html');
  assert.deepEqual(await invoke(local.page, 'foo'), { rejected: 'Command foo not found' });
  await local.page.close();
  const remote = await h.open();
  assert.deepEqual(await invoke(remote.page, 'foo'), { rejected: refusal('foo') });
  await remote.page.close();
});

test('a page whose policy blocks the request falls back to the native port for good', async () => {
  const ipcBefore = h.ipcLog.length;
  const nativeBefore = h.nativeLog.length;
  const { page, consoleMessages } = await h.open(`${h.site.origin}/page?csp=1`);

  assert.deepEqual(await invoke(page, 'plugin:window|set_title'), { rejected: refusal('plugin:window|set_title') });
  assert.deepEqual(await invoke(page, 'plugin:event|listen', { payloadExpr: 'new Uint8Array([5])' }),
    { rejected: refusal('plugin:event|listen') });

  const warnings = consoleMessages.filter((m) => m.text.startsWith('IPC custom protocol failed'));
  assert.equal(warnings.length, 1, JSON.stringify(consoleMessages));
  assert.equal(warnings[0].type, 'warning');
  assert.match(warnings[0].text, /IPC custom protocol failed, Kavri will now use the postMessage interface instead.*Failed to fetch/);
  // The policy really stopped the request: nothing reached the custom protocol.
  assert.equal(h.ipcLog.length, ipcBefore);

  const sent = h.nativeLog.slice(nativeBefore);
  assert.deepEqual(sent.map((e) => e.message.cmd), ['plugin:window|set_title', 'plugin:event|listen']);
  for (const e of sent) {
    assert.equal(e.message.options.customProtocolIpcBlocked, true);
    assert.equal(e.message.__KAVRI_INVOKE_KEY__, INVOKE_KEY);
    assert.equal(e.decoded.keyMatches, true);
    assert.equal(e.scripts.length, 1);
    assert.match(e.scripts[0], new RegExp(`^window\\.__KAVRI_INTERNALS__\\.runCallback\\(${e.message.error}, "`));
  }
  assert.deepEqual(sent[0].decoded.json, {});
  assert.deepEqual(sent[1].decoded.json, [5]);
  await page.close();
});

test('without a native port the fallback rejects with a plain error, not a TypeError', async () => {
  const nativeBefore = h.nativeLog.length;
  const { page } = await h.open(`${h.site.origin}/page?csp=1&noport=1`);
  const unavailable = { rejected: 'Error: IPC native message channel is not available in this document' };
  // Once when the custom protocol fails, and again on the native path it then keeps.
  assert.deepEqual(await invoke(page, 'plugin:window|set_title'), unavailable);
  assert.deepEqual(await invoke(page, 'plugin:window|set_title'), unavailable);
  assert.equal(await page.evaluate(async () => {
    try {
      await window.__KAVRI_INTERNALS__.invoke('x');
    } catch (e) {
      return e.name;
    }
  }), 'Error');
  assert.equal(h.nativeLog.length, nativeBefore);
  await page.close();
});

test('settled invocations leave no callbacks behind, and a throwing page callback is no transport failure', async () => {
  const ipcBefore = h.ipcLog.length;
  const nativeBefore = h.nativeLog.length;
  const { page, consoleMessages } = await h.open();

  // Both ids of each invocation go from the table, whichever of them fired.
  await invoke(page, 'plugin:window|set_title');
  await invoke(page, 'foo');
  assert.equal(await page.evaluate(() => window.__KAVRI_INTERNALS__.callbacks.size), 0);

  // A callback of the page's own that throws on the reply.
  await page.evaluate(() => {
    const K = window.__KAVRI_INTERNALS__;
    window.__replied = false;
    const fail = () => { window.__replied = true; throw new Error('page bug'); };
    K.ipc({ cmd: 'plugin:window|set_title', callback: K.transformCallback(fail, true),
      error: K.transformCallback(fail, true), payload: {} });
  });
  await page.waitForFunction(() => window.__replied);
  // The next invocation still takes the custom protocol.
  assert.deepEqual(await invoke(page, 'plugin:window|minimize'), { rejected: refusal('plugin:window|minimize') });

  assert.deepEqual(consoleMessages.filter((m) => m.text.startsWith('IPC custom protocol failed')), []);
  assert.equal(h.nativeLog.length, nativeBefore);
  assert.deepEqual(h.ipcLog.slice(ipcBefore).filter((e) => e.method === 'POST').map((e) => e.decoded.cmd),
    ['plugin:window|set_title', 'foo', 'plugin:window|set_title', 'plugin:window|minimize']);
  await page.close();
});

test('runCallback warns about an unknown id', async () => {
  const { page, consoleMessages } = await h.open();
  await page.evaluate(() => window.__KAVRI_INTERNALS__.runCallback(424242, 'late'));
  const warning = consoleMessages.find((m) => m.type === 'warning');
  assert.ok(warning?.text.startsWith("[KAVRI] Couldn't find callback id 424242"), JSON.stringify(consoleMessages));
  await page.close();
});

test('drag regions', async () => {
  const { page } = await h.open();
  // The command each press sends, recorded synchronously by the request-log stand-in.
  await page.evaluate(() => {
    window.__sent = window.__qbSent;
    window.__laterListener = 0;
    document.addEventListener('mousedown', () => { window.__laterListener += 1; });
  });
  const press = (html, detail = 1, button = 0) => page.evaluate(({ html, detail, button }) => {
    document.body.innerHTML = html;
    window.__sent.length = 0;
    window.__laterListener = 0;
    const target = document.getElementById('t');
    const notCancelled = target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, composed: true, cancelable: true, detail, button }));
    return { sent: [...window.__sent], cancelled: !notCancelled, later: window.__laterListener };
  }, { html, detail, button });

  const R = 'data-kavri-drag-region';
  const inDeep = (inner) => `<div ${R}="deep">${inner}</div>`;
  const table = [
    ['span in deep region', inDeep('<span id="t">x</span>'), true],
    ['button in deep region', inDeep('<button id="t">b</button>'), false],
    ['marked button in deep region', inDeep(`<button id="t" ${R}>b</button>`), true],
    ['button marked deep', `<button id="t" ${R}="deep">b</button>`, true],
    ['empty-marked element itself', `<div id="t" ${R}></div>`, true],
    ['child of empty-marked element', `<div ${R}><span id="t">x</span></div>`, false],
    ['"true"-marked element itself', `<div id="t" ${R}="true"></div>`, true],
    ['child of "true"-marked element', `<div ${R}="true"><span id="t">x</span></div>`, false],
    ['"false" inside deep', inDeep(`<div ${R}="false"><span id="t">x</span></div>`), false],
    ['"yes" passes over to deep', inDeep(`<div id="t" ${R}="yes"></div>`), true],
    ['"yes" alone', `<div id="t" ${R}="yes"></div>`, false],
    ['"yes" on a button passes over', inDeep(`<button id="t" ${R}="yes">b</button>`), true],
    ['no region at all', '<span id="t">x</span>', false],
    ['svg skipped inside deep', inDeep('<svg id="t" width="10" height="10"></svg>'), true],
    ['svg is the target, not its marked parent', `<div ${R}><svg id="t"></svg></div>`, false],
    ['link', inDeep('<a id="t">l</a>'), false],
    ['input', inDeep('<input id="t">'), false],
    ['select', inDeep('<select id="t"></select>'), false],
    ['textarea', inDeep('<textarea id="t"></textarea>'), false],
    ['label', inDeep('<label id="t">l</label>'), false],
    ['summary', inDeep('<details><summary id="t">s</summary></details>'), false],
    ['span inside a button', inDeep('<button><span id="t">x</span></button>'), false],
    ['contenteditable', inDeep('<div id="t" contenteditable>e</div>'), false],
    ['contenteditable="true"', inDeep('<div id="t" contenteditable="true">e</div>'), false],
    ['contenteditable="false"', inDeep('<div id="t" contenteditable="false">e</div>'), true],
    ['tabindex="0"', inDeep('<div id="t" tabindex="0">e</div>'), false],
    ['tabindex="-1"', inDeep('<div id="t" tabindex="-1">e</div>'), true],
    ...['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'].map(
      (role) => [`role=${role}`, inDeep(`<div id="t" role="${role}">r</div>`), false]),
    ['role=presentation', inDeep('<div id="t" role="presentation">r</div>'), true],
  ];
  for (const [name, html, drags] of table) {
    const single = await press(html, 1);
    assert.deepEqual(single, drags
      ? { sent: ['plugin:window|start_dragging'], cancelled: true, later: 0 }
      : { sent: [], cancelled: false, later: 1 }, `${name}, single press`);
    const double = await press(html, 2);
    assert.deepEqual(double.sent, drags ? ['plugin:window|internal_toggle_maximize'] : [], `${name}, double press`);
  }

  // Other buttons and press counts never drag.
  const region = `<div id="t" ${R}></div>`;
  assert.deepEqual((await press(region, 3)).sent, []);
  assert.deepEqual((await press(region, 0)).sent, []);
  assert.deepEqual((await press(region, 1, 1)).sent, []);
  assert.deepEqual((await press(region, 1, 2)).sent, []);

  // A real pointer press reaches the shell, which refuses it.
  await page.evaluate(() => {
    document.body.innerHTML = '<div data-kavri-drag-region="deep" style="width:200px;height:50px"><span>title</span></div>';
  });
  const before = h.ipcLog.length;
  await page.mouse.move(20, 20);
  await page.mouse.down();
  await page.mouse.up();
  await page.mouse.dblclick(20, 20);
  await page.waitForFunction(() => window.__sent.length >= 3);
  assert.deepEqual(await page.evaluate(() => window.__sent.slice(-3)),
    ['plugin:window|start_dragging', 'plugin:window|start_dragging', 'plugin:window|internal_toggle_maximize']);
  const posts = () => h.ipcLog.slice(before).filter((e) => e.method === 'POST');
  for (let i = 0; i < 100 && posts().length < 3; i++) await new Promise((r) => setTimeout(r, 20));
  assert.deepEqual(posts().map((e) => e.decoded.cmd).sort(),
    ['plugin:window|internal_toggle_maximize', 'plugin:window|start_dragging', 'plugin:window|start_dragging']);
  await page.close();
});

test('unregisterListener and the event dispatcher', async () => {
  const { page } = await h.open();
  const seen = await page.evaluate(() => {
    const K = window.__KAVRI_INTERNALS__;
    const { unregisterListener } = window.__KAVRI_EVENT_PLUGIN_INTERNALS__;
    const dispatch = window.__internal_unstable_listeners_function_id__;
    const out = {};
    // Without a listener table both do nothing.
    unregisterListener('ready', 1);
    dispatch({ event: 'ready' }, [1]);

    const hits = [];
    const handlerId = K.transformCallback((e) => hits.push([e.id, e.payload]));
    const table = Object.create(null);
    table.ready = Object.create(null);
    table.ready[5] = { target: { kind: 'Any' }, handlerId };
    Object.defineProperty(window, '__internal_unstable_listeners_object_id__', { value: table });

    dispatch({ event: 'ready', payload: 'p' }, [6, 5, 5]);
    dispatch({ event: 'other', payload: 'q' }, [5]);
    out.hits = hits;
    unregisterListener('other', 5);
    unregisterListener('ready', 99);
    out.kept = K.callbacks.has(handlerId);
    unregisterListener('ready', 5);
    out.removed = !K.callbacks.has(handlerId);
    out.entryStays = table.ready[5] !== undefined;
    return out;
  });
  assert.deepEqual(seen, { hits: [[5, 'p'], [5, 'p']], kept: true, removed: true, entryStays: true });
  await page.close();
});

test('with the https scheme and a frozen Object.prototype the bridge still works', async () => {
  const other = await startHarness({ https: true, freeze: true });
  try {
    const { page, consoleMessages } = await other.open();
    const seen = await page.evaluate(() => ({
      frozen: Object.isFrozen(Object.prototype),
      src: window.__KAVRI_INTERNALS__.convertFileSrc('a b', 'ipc'),
      path: window.__KAVRI_INTERNALS__.plugins.path.sep,
    }));
    assert.deepEqual(seen, { frozen: true, src: 'https://ipc.localhost/a%20b', path: '\\' });
    assert.deepEqual(await invoke(page, 'plugin:window|set_title', { payloadExpr: 'new Map([["a", 1]])' }),
      { rejected: refusal('plugin:window|set_title') });
    const posts = other.ipcLog.filter((e) => e.method === 'POST');
    assert.equal(posts.length, 1);
    assert.deepEqual(posts[0].decoded.json, { a: 1 });
    assert.deepEqual(consoleMessages.filter((m) => m.type === 'error' || m.type === 'warning'), []);
  } finally {
    await other.close();
  }
});

// A page on each transport: the custom protocol, and one whose policy blocks it, so
// that after a first call (which finds out) everything goes over the native port.
async function bothTransports() {
  const custom = await h.open();
  const native = await h.open(`${h.site.origin}/page?csp=1`);
  await invoke(native.page, 'plugin:window|show');
  return {
    pages: [['custom protocol', custom.page], ['native port', native.page]],
    close: async () => { await custom.page.close(); await native.page.close(); },
  };
}

test('a callback id already in the table is drawn again', async () => {
  const { page } = await h.open();
  const before = h.ipcLog.length;
  const results = await page.evaluate(async () => {
    const K = window.__KAVRI_INTERNALS__;
    const forced = window.__qbForcedRandom;
    const settled = (promise) => Promise.race([
      promise.then((v) => ({ resolved: v }), (e) => ({ rejected: e })),
      new Promise((resolve) => setTimeout(() => resolve('pending'), 3000)),
    ]);
    // One call whose second draw repeats its first.
    forced.push(5, 5);
    const own = settled(K.invoke('plugin:window|set_title'));
    // Two calls in flight whose error ids would be the same.
    forced.push(7, 8, 9, 8);
    const first = settled(K.invoke('plugin:window|minimize'));
    const second = settled(K.invoke('plugin:window|maximize'));
    return { settled: await Promise.all([own, first, second]), left: K.callbacks.size };
  });
  assert.deepEqual(results, {
    settled: ['plugin:window|set_title', 'plugin:window|minimize', 'plugin:window|maximize'].map(
      (cmd) => ({ rejected: refusal(cmd) })),
    left: 0,
  });
  const ids = h.ipcLog.slice(before).filter((e) => e.method === 'POST').flatMap((e) => [e.decoded.callback, e.decoded.error]);
  assert.equal(ids.length, 6);
  assert.equal(new Set(ids).size, 6, `ids sent: ${ids}`);
});

test('a page that wraps or patches built-ins never sees the invoke key, on either transport', async () => {
  const both = await bothTransports();
  try {
    for (const [transport, page] of both.pages) {
      const ipcBefore = h.ipcLog.length;
      const nativeBefore = h.nativeLog.length;
      const seen = await page.evaluate(async (key) => {
        const K = window.__KAVRI_INTERNALS__;
        // The test's own copies, taken before anything is patched.
        const entriesOf = Function.prototype.call.bind(Headers.prototype.entries);
        const sourceOf = Function.prototype.call.bind(Function.prototype.toString);
        const { getOwnPropertyDescriptor, defineProperty } = Object;
        const ownKeys = Reflect.ownKeys;
        const isHeaders = (v) => { try { entriesOf(v); return true; } catch { return false; } };
        function holdsKey(value, depth = 0) {
          if (typeof value === 'string') return value.includes(key);
          if (typeof value === 'function') return sourceOf(value).includes(key);
          if (value === null || typeof value !== 'object' || depth > 6) return false;
          if (isHeaders(value)) {
            for (const [name, v] of entriesOf(value)) if (holdsKey(name) || holdsKey(v)) return true;
          }
          for (const name of ownKeys(value)) {
            const d = getOwnPropertyDescriptor(value, name);
            if (d && 'value' in d && holdsKey(d.value, depth + 1)) return true;
          }
          return false;
        }
        const found = [];
        const { apply, construct } = Reflect;
        // The looking itself uses wrapped built-ins: while it runs, wrappers only pass through.
        let looking = false;
        const note = (where, self, args) => {
          if (looking) return;
          looking = true;
          try {
            if (holdsKey(self) || holdsKey(args)) found.push(where);
          } finally {
            looking = false;
          }
        };
        const restore = [];
        const wrap = (owner, name, where) => {
          const original = owner[name];
          owner[name] = function (...args) {
            note(where, this, args);
            const result = new.target ? construct(original, args, new.target) : apply(original, this, args);
            note(`${where} result`, result, []);
            return result;
          };
          if (original.prototype) owner[name].prototype = original.prototype;
          restore.push(() => { owner[name] = original; });
        };
        // Getters a hostile page might put on Object.prototype: whatever reads a missing
        // member of an object reaches them with that object as `this`.
        const trapRead = (name, value) => {
          defineProperty(Object.prototype, name, {
            configurable: true,
            get() { note(`Object.prototype.${name}`, this, []); return value; },
          });
          restore.push(() => { delete Object.prototype[name]; });
        };

        wrap(window, 'fetch', 'fetch');
        wrap(window, 'Headers', 'Headers');
        for (const name of ['set', 'append', 'get', 'has', 'delete', 'entries', 'forEach', 'keys', 'values', Symbol.iterator]) {
          wrap(Headers.prototype, name, `Headers.prototype.${String(name)}`);
        }
        wrap(JSON, 'stringify', 'JSON.stringify');
        wrap(JSON, 'parse', 'JSON.parse');
        for (const name of ['json', 'text', 'arrayBuffer', 'blob']) wrap(Response.prototype, name, `Response.prototype.${name}`);
        for (const name of ['then', 'catch', 'finally']) wrap(Promise.prototype, name, `Promise.prototype.${name}`);
        for (const name of ['fromEntries', 'keys', 'values', 'entries', 'assign', 'freeze']) wrap(Object, name, `Object.${name}`);
        wrap(Array, 'from', 'Array.from');
        wrap(Array, 'isArray', 'Array.isArray');
        for (const name of ['join', 'push', 'map', 'forEach', 'slice', 'concat', Symbol.iterator]) {
          wrap(Array.prototype, name, `Array.prototype.${String(name)}`);
        }
        wrap(ArrayBuffer, 'isView', 'ArrayBuffer.isView');
        wrap(window, 'String', 'String');
        for (const name of ['split', 'concat', 'replace', 'slice', 'indexOf']) wrap(String.prototype, name, `String.prototype.${name}`);
        wrap(window, 'encodeURIComponent', 'encodeURIComponent');
        for (const name of ['warn', 'error', 'log']) wrap(console, name, `console.${name}`);
        for (const C of [Object, ArrayBuffer, Map, Uint8Array, Array, Headers]) {
          defineProperty(C, Symbol.hasInstance, {
            configurable: true,
            value(v) { note(`${C.name}[Symbol.hasInstance]`, v, []); return apply(Function.prototype[Symbol.hasInstance], this, [v]); },
          });
          restore.push(() => { delete C[Symbol.hasInstance]; });
        }
        for (const name of ['toJSON', 'cache', 'credentials', 'integrity', 'keepalive', 'mode', 'priority', 'redirect',
          'referrer', 'referrerPolicy', 'signal', 'window', 'duplex']) {
          trapRead(name, undefined);
        }
        trapRead('__KAVRI_TO_IPC_KEY__', function () { return 'converted by the page'; });

        const outcome = (p) => p.then((v) => ({ resolved: v }), (e) => ({ rejected: String(e) }));
        let results;
        try {
          results = [
            await outcome(K.invoke('plugin:window|set_title', { title: 'x' }, { headers: { 'X-Note': 'n' } })),
            await outcome(K.invoke('plugin:window|set_title', new Uint8Array([1, 2]))),
          ];
        } finally {
          for (const undo of restore.reverse()) undo();
        }
        return { results, found: [...new Set(found)] };
      }, INVOKE_KEY);

      assert.deepEqual(seen, {
        results: [{ rejected: refusal('plugin:window|set_title') }, { rejected: refusal('plugin:window|set_title') }],
        found: [],
      }, transport);
      // The key did reach the shell, by the transport expected.
      const arrivedBy = transport === 'native port'
        ? h.nativeLog.slice(nativeBefore).map((e) => e.decoded)
        : h.ipcLog.slice(ipcBefore).filter((e) => e.method === 'POST').map((e) => e.decoded);
      assert.deepEqual(arrivedBy.map((d) => d.keyMatches), [true, true], transport);
      assert.equal((transport === 'native port' ? h.ipcLog.length - ipcBefore : h.nativeLog.length - nativeBefore), 0);
    }
  } finally {
    await both.close();
  }
});

test('the same call gets the same answer on both transports, and leaves no callbacks', async () => {
  const fetchCmd = 'plugin:__KAVRI_CHANNEL__|fetch';
  const setTitle = 'plugin:window|set_title';
  await h.host.call({ op: 'put', channel: 9, body: '01' }); // taken by neither: ids 7 and 8 only
  // [name, command, payload expression, options expression, expected outcome]
  const cases = [
    ['headers as a plain object', fetchCmd, '{}', "({ headers: { 'Kavri-Channel-Id': '7' } })", { rejected: 'data not found' }],
    ['headers as a Headers instance', fetchCmd, '{}', "({ headers: new Headers({ 'Kavri-Channel-Id': '7' }) })", { rejected: 'data not found' }],
    ['headers as pairs', fetchCmd, '{}', "({ headers: [['Kavri-Channel-Id', '7']] })", { rejected: 'data not found' }],
    ['no headers', fetchCmd, '{}', 'undefined', { rejected: 'missing channel id header' }],
    ['null headers', fetchCmd, '{}', '({ headers: null })', { rejected: 'missing channel id header' }],
    ['value with spaces around it', fetchCmd, '{}', "({ headers: { 'Kavri-Channel-Id': ' 7 ' } })", { rejected: 'data not found' }],
    ['one name twice', fetchCmd, '{}', "({ headers: [['Kavri-Channel-Id', '7'], ['kavri-channel-id', '8']] })",
      { rejected: 'missing channel id header' }],
    ['not a number', fetchCmd, '{}', "({ headers: { 'Kavri-Channel-Id': 'x' } })", { rejected: 'missing channel id header' }],
    ['non-ASCII value', setTitle, '{}', "({ headers: { 'X-Note': 'caf\\u00e9' } })", { rejected: refusal(setTitle) }],
    ['control character in a value', setTitle, '{}', "({ headers: { 'X-Note': 'a\\u0001b' } })", { rejected: refusal(setTitle) }],
    ['invalid header name', setTitle, '{}', "({ headers: { 'bad name': 'v' } })", { typeError: /Invalid name/ }],
    ['line break in a value', setTitle, '{}', "({ headers: { 'X-Note': 'a\\nb' } })", { typeError: /Invalid value/ }],
    ['character beyond a byte in a value', setTitle, '{}', "({ headers: { 'X-Note': '\\u20ac' } })", { typeError: /./ }],
    ['BigInt payload', setTitle, '({ n: 1n })', 'undefined', { typeError: /BigInt/ }],
    ['array that is not bytes', setTitle, '[1, 2, 300]', 'undefined', { rejected: refusal(setTitle) }],
  ];
  const both = await bothTransports();
  try {
    for (const [name, cmd, payloadExpr, optionsExpr, expected] of cases) {
      const answers = [];
      for (const [transport, page] of both.pages) {
        const answer = await page.evaluate(async ({ cmd, payloadExpr, optionsExpr }) => {
          const K = window.__KAVRI_INTERNALS__;
          const value = (expr) => new Function(`return (${expr});`)();
          const settled = await Promise.race([
            K.invoke(cmd, value(payloadExpr), value(optionsExpr)).then(
              (v) => ({ resolved: v instanceof ArrayBuffer ? [...new Uint8Array(v)] : v }),
              (e) => (e instanceof TypeError ? { typeError: e.message } : { rejected: e })),
            new Promise((resolve) => setTimeout(() => resolve('pending'), 3000)),
          ]);
          return { settled, left: K.callbacks.size };
        }, { cmd, payloadExpr, optionsExpr });
        assert.equal(answer.left, 0, `${name}, ${transport}: callbacks left`);
        if (expected.typeError) assert.match(answer.settled.typeError ?? '', expected.typeError, `${name}, ${transport}`);
        else assert.deepEqual(answer.settled, expected, `${name}, ${transport}`);
        answers.push(answer.settled);
      }
      assert.deepEqual(answers[1], answers[0], `${name}: the two transports differ`);
    }
  } finally {
    await both.close();
  }
});

test('an array that is not bytes goes as the JSON value it is, on both transports', async () => {
  const cases = [
    ['a number above a byte', '[1, 2, 300]', [1, 2, 300]],
    ['a negative number', '[-1]', [-1]],
    ['a fraction', '[0.5]', [0.5]],
    ['text', '["a", 1]', ['a', 1]],
    ['a hole', '[1, , 3]', [1, null, 3]],
    ['nested bytes', '[[1, 2], new Uint8Array([3])]', [[1, 2], [3]]],
  ];
  const both = await bothTransports();
  try {
    for (const [name, payloadExpr, json] of cases) {
      const cmd = 'plugin:window|set_title';
      for (const [transport, page] of both.pages) {
        const ipcBefore = h.ipcLog.length;
        const nativeBefore = h.nativeLog.length;
        assert.deepEqual(await invoke(page, cmd, { payloadExpr }), { rejected: refusal(cmd) }, `${name}, ${transport}`);
        if (transport === 'custom protocol') {
          const [post] = h.ipcLog.slice(ipcBefore).filter((e) => e.method === 'POST');
          assert.equal(post.decoded.headers.find(([n]) => n === 'content-type')?.[1], 'application/json', name);
          assert.deepEqual(post.decoded.json, json, `${name}, ${transport}`);
        } else {
          const [message] = h.nativeLog.slice(nativeBefore);
          assert.deepEqual(message.decoded.json, json, `${name}, ${transport}`);
        }
      }
    }
  } finally {
    await both.close();
  }
});

test('binary payloads, plain arrays of bytes among them, carry the same bytes on both transports', async () => {
  const cases = [
    ['plain array', '[1, 2, 255, 0]', [1, 2, 255, 0]],
    ['empty array', '[]', []],
    ['Uint16Array', 'new Uint16Array([258])', [2, 1]],
    ['part of a buffer', 'new Uint8Array([9, 8, 7, 6]).subarray(1, 3)', [8, 7]],
    ['DataView', 'new DataView(new Uint8Array([4, 5, 6]).buffer, 1)', [5, 6]],
  ];
  const both = await bothTransports();
  try {
    for (const [name, payloadExpr, bytes] of cases) {
      const cmd = 'plugin:window|set_title';
      const hex = Buffer.from(bytes).toString('hex');
      for (const [transport, page] of both.pages) {
        const ipcBefore = h.ipcLog.length;
        const nativeBefore = h.nativeLog.length;
        assert.deepEqual(await invoke(page, cmd, { payloadExpr }), { rejected: refusal(cmd) }, `${name}, ${transport}`);
        if (transport === 'custom protocol') {
          const [post] = h.ipcLog.slice(ipcBefore).filter((e) => e.method === 'POST');
          assert.equal(post.decoded.headers.find(([n]) => n === 'content-type')?.[1], 'application/octet-stream', name);
          assert.equal(post.decoded.bytes, hex, `${name}, ${transport}`);
        } else {
          // JSON only on this channel: the bytes as an array of numbers.
          const [message] = h.nativeLog.slice(nativeBefore);
          assert.deepEqual(message.decoded.json, bytes, `${name}, ${transport}`);
        }
      }
    }
  } finally {
    await both.close();
  }
});
