// The invocation client: sends each invocation message to the shell, over the "ipc"
// custom protocol while that works, and over the native message port after it has
// failed once in this document.
(function () {
  // Held only here, so that no page object can hand it out.
  const invokeKey = __QB_INVOKE_KEY__;
  // Facts of the shell this client talks to; no branch depends on them on this platform.
  const osName = __QB_OS_NAME__;
  const fetchChannelDataCommand = __QB_FETCH_CHANNEL_DATA_COMMAND__;
  const internals = window.__KAVRI_INTERNALS__;
  let customProtocolFailed = false;

  function replacer(_key, value) {
    if (value instanceof Map) return Object.fromEntries(value.entries());
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (value !== null && typeof value === 'object' && '__KAVRI_TO_IPC_KEY__' in value) {
      return value.__KAVRI_TO_IPC_KEY__();
    }
    return value;
  }

  // Binary values travel as they are; everything else as JSON text.
  function encode(value) {
    if (value instanceof ArrayBuffer || ArrayBuffer.isView(value) || Array.isArray(value)) {
      return { contentType: 'application/octet-stream', data: value };
    }
    return { contentType: 'application/json', data: JSON.stringify(value, replacer) };
  }

  function sendNative(message) {
    const { data } = encode({
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options: { ...message.options, customProtocolIpcBlocked: customProtocolFailed },
      payload: message.payload,
      __KAVRI_INVOKE_KEY__: invokeKey,
    });
    window.ipc.postMessage(data);
  }

  function readBody(response) {
    const type = (response.headers.get('Content-Type') || '').split(',')[0];
    if (type === 'application/json') return response.json();
    if (type === 'text/plain') return response.text();
    return response.arrayBuffer();
  }

  function sendCustomProtocol(message) {
    const { contentType, data } = encode(message.payload);
    const headers = new Headers((message.options && message.options.headers) || {});
    headers.set('Content-Type', contentType);
    headers.set('Kavri-Callback', message.callback);
    headers.set('Kavri-Error', message.error);
    headers.set('Kavri-Invoke-Key', invokeKey);
    fetch(internals.convertFileSrc(message.cmd, 'ipc'), { method: 'POST', body: data, headers })
      .then((response) => {
        const id = response.headers.get('Kavri-Response') === 'ok' ? message.callback : message.error;
        return readBody(response).then((body) => ({ id, body }));
      })
      .then(
        // Outside the failure path on purpose: an exception thrown by the page's own
        // callback must not resend the invocation.
        ({ id, body }) => internals.runCallback(id, body),
        (failure) => {
          console.warn('IPC custom protocol failed, Kavri will now use the postMessage interface instead', failure);
          customProtocolFailed = true;
          sendNative(message);
        });
  }

  function postMessage(message) {
    if (customProtocolFailed) sendNative(message);
    else sendCustomProtocol(message);
  }

  Object.defineProperty(internals, 'postMessage', { value: postMessage });
})();
