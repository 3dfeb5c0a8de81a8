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

  // Everything the send path uses is taken now, before any script of the page runs, and
  // called only from here. A page that wraps fetch, patches Headers, JSON, Response or
  // Promise methods, or hangs getters on Object.prototype (analytics scripts and
  // polyfills do such things) is never handed a value that carries the key: the
  // request's headers and init are objects without a prototype, passed to the captured
  // fetch only, and the native message is text built here by concatenation.
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const getter = (proto, name) => uncurry(Object.getOwnPropertyDescriptor(proto, name).get);
  const nativeFetch = window.fetch.bind(window);
  const nativePort = window.ipc;
  const NativeHeaders = window.Headers;
  const NativeUint8Array = Uint8Array;
  const NativeError = Error;
  const headersEntries = uncurry(NativeHeaders.prototype.entries);
  const headersIteratorNext = uncurry(Object.getPrototypeOf(new NativeHeaders().entries()).next);
  const headersGet = uncurry(NativeHeaders.prototype.get);
  const responseHeaders = getter(Response.prototype, 'headers');
  const responseJson = uncurry(Response.prototype.json);
  const responseText = uncurry(Response.prototype.text);
  const responseArrayBuffer = uncurry(Response.prototype.arrayBuffer);
  const promiseThen = uncurry(Promise.prototype.then);
  const stringify = JSON.stringify;
  const objectKeys = Object.keys;
  const toStringTag = uncurry(Object.prototype.toString);
  const getPrototypeOf = Object.getPrototypeOf;
  const MapPrototype = Map.prototype;
  const ArrayBufferPrototype = ArrayBuffer.prototype;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const arrayBufferByteLength = getter(ArrayBuffer.prototype, 'byteLength');
  const TypedArrayPrototype = Object.getPrototypeOf(Uint8Array.prototype);
  const typedArrayName = getter(TypedArrayPrototype, Symbol.toStringTag);
  const typedArrayBuffer = getter(TypedArrayPrototype, 'buffer');
  const typedArrayByteOffset = getter(TypedArrayPrototype, 'byteOffset');
  const typedArrayByteLength = getter(TypedArrayPrototype, 'byteLength');
  const dataViewBuffer = getter(DataView.prototype, 'buffer');
  const dataViewByteOffset = getter(DataView.prototype, 'byteOffset');
  const dataViewByteLength = getter(DataView.prototype, 'byteLength');
  const mapSize = getter(Map.prototype, 'size');
  const mapEntries = uncurry(Map.prototype.entries);
  const mapIteratorNext = uncurry(Object.getPrototypeOf(new Map().entries()).next);
  const stringIndexOf = uncurry(String.prototype.indexOf);
  const stringSlice = uncurry(String.prototype.slice);
  const warn = console.warn.bind(console);
  const invokeKeyJson = stringify(invokeKey);

  const JSON_TYPE = 'application/json';
  const OCTET_STREAM = 'application/octet-stream';

  // Brand checks that a page object cannot fake. The cheap look first spares the
  // ordinary objects that make up most payloads a thrown exception each.
  function isMap(value) {
    if (getPrototypeOf(value) !== MapPrototype && toStringTag(value) !== '[object Map]') return false;
    try {
      mapSize(value);
      return true;
    } catch (_) {
      return false;
    }
  }
  function isArrayBuffer(value) {
    if (value === null || typeof value !== 'object') return false;
    if (getPrototypeOf(value) !== ArrayBufferPrototype && toStringTag(value) !== '[object ArrayBuffer]') return false;
    try {
      arrayBufferByteLength(value);
      return true;
    } catch (_) {
      return false;
    }
  }

  // The bytes of an ArrayBuffer or of any view (typed array or DataView) of one.
  function bytesOf(value) {
    if (isArrayBuffer(value)) return new NativeUint8Array(value);
    if (typedArrayName(value) !== undefined) {
      return new NativeUint8Array(typedArrayBuffer(value), typedArrayByteOffset(value), typedArrayByteLength(value));
    }
    return new NativeUint8Array(dataViewBuffer(value), dataViewByteOffset(value), dataViewByteLength(value));
  }

  function plainArray(bytes) {
    const out = [];
    for (let i = 0; i < bytes.length; i++) out[i] = bytes[i];
    return out;
  }

  // A plain array of bytes stands for those bytes, as binary values do; null for an
  // array that holds anything else.
  function bytesOfArray(array) {
    const length = array.length;
    const bytes = new NativeUint8Array(length);
    for (let i = 0; i < length; i++) {
      const value = array[i];
      if (typeof value !== 'number' || !(value >= 0 && value <= 255) || value % 1 !== 0) return null;
      bytes[i] = value;
    }
    return bytes;
  }

  function replacer(_key, value) {
    if (value === null || typeof value !== 'object') return value;
    if (isMap(value)) {
      const out = { __proto__: null };
      const entries = mapEntries(value);
      for (let step = mapIteratorNext(entries); !step.done; step = mapIteratorNext(entries)) {
        out[step.value[0]] = step.value[1];
      }
      return out;
    }
    if (typedArrayName(value) === 'Uint8Array') return plainArray(value);
    if (isArrayBuffer(value)) return plainArray(new NativeUint8Array(value));
    if ('__KAVRI_TO_IPC_KEY__' in value) return value.__KAVRI_TO_IPC_KEY__();
    return value;
  }

  // Binary values and plain arrays of bytes travel as their bytes; everything else as
  // JSON text, other arrays included: as bytes they would lose what they hold (300
  // would become 44), and refused here the call would fail before the shell could
  // answer it. Throws only for a value JSON cannot write (a BigInt), as for any payload.
  function encodePayload(value) {
    if (isArrayBuffer(value) || isView(value)) return { __proto__: null, contentType: OCTET_STREAM, body: value };
    if (isArray(value)) {
      const bytes = bytesOfArray(value);
      if (bytes !== null) return { __proto__: null, contentType: OCTET_STREAM, body: bytes };
    }
    return { __proto__: null, contentType: JSON_TYPE, body: stringify(value, replacer) };
  }

  // The native channel carries JSON only: bytes go as an array of numbers.
  function payloadJson(payload) {
    if (payload.contentType === JSON_TYPE) return payload.body;
    const bytes = bytesOf(payload.body);
    let text = '[';
    for (let i = 0; i < bytes.length; i++) text += (i === 0 ? '' : ',') + bytes[i];
    return text + ']';
  }

  // `options.headers` in any form the browser's Headers accepts (a Headers object, an
  // array of pairs, a plain object), as a record of lower-case names; a name given
  // twice has its values joined, as the browser does. Throws what the browser throws
  // for a name or value it refuses, so both transports refuse the same calls.
  function normaliseHeaders(init) {
    const record = { __proto__: null };
    if (init === undefined || init === null) return record;
    const entries = headersEntries(new NativeHeaders(init));
    for (let step = headersIteratorNext(entries); !step.done; step = headersIteratorNext(entries)) {
      record[step.value[0]] = step.value[1];
    }
    return record;
  }

  function readBody(response) {
    let type = headersGet(responseHeaders(response), 'Content-Type') || '';
    const comma = stringIndexOf(type, ',');
    if (comma !== -1) type = stringSlice(type, 0, comma);
    if (type === JSON_TYPE) return responseJson(response);
    if (type === 'text/plain') return responseText(response);
    return responseArrayBuffer(response);
  }

  function sendNative(call) {
    // A document the engine gave no message port (some frames have none) cannot use
    // this channel: the call fails with a plain error, not a TypeError from in here.
    if (!nativePort || typeof nativePort.postMessage !== 'function')
      throw new NativeError('IPC native message channel is not available in this document');
    let text = '{';
    let separator = '';
    const member = (name, json) => {
      // A value JSON cannot write is left out, as JSON.stringify leaves it out.
      if (json === undefined) return;
      text += separator + '"' + name + '":' + json;
      separator = ',';
    };
    member('cmd', call.cmdJson);
    member('callback', call.callbackJson);
    member('error', call.errorJson);
    member('options', '{"headers":' + stringify(call.headers) + ',"customProtocolIpcBlocked":' +
      (customProtocolFailed ? 'true' : 'false') + '}');
    member('payload', payloadJson(call.payload));
    member('__KAVRI_INVOKE_KEY__', invokeKeyJson);
    nativePort.postMessage(text + '}');
  }

  function sendCustomProtocol(call) {
    const headers = { __proto__: null };
    const names = objectKeys(call.headers);
    for (let i = 0; i < names.length; i++) headers[names[i]] = call.headers[names[i]];
    // These four override any header of the same name from the options.
    headers['content-type'] = call.payload.contentType;
    headers['kavri-callback'] = `${call.callback}`;
    headers['kavri-error'] = `${call.error}`;
    headers['kavri-invoke-key'] = invokeKey;
    const init = { __proto__: null, method: 'POST', body: call.payload.body, headers };
    let id;
    const body = promiseThen(nativeFetch(internals.convertFileSrc(call.cmd, 'ipc'), init), (response) => {
      id = headersGet(responseHeaders(response), 'Kavri-Response') === 'ok' ? call.callback : call.error;
      return readBody(response);
    });
    promiseThen(
      body,
      // Outside the failure path on purpose: an exception thrown by the page's own
      // callback must not resend the invocation.
      (value) => internals.runCallback(id, value),
      (failure) => {
        warn('IPC custom protocol failed, Kavri will now use the postMessage interface instead', failure);
        customProtocolFailed = true;
        try {
          sendNative(call);
        } catch (e) {
          // Nothing went out: settle the call rather than leave it waiting.
          internals.runCallback(call.error, e);
        }
      });
  }

  function postMessage(message) {
    // Every member is read once and everything that can fail is done before anything
    // is sent, so a call that cannot be sent fails at once, the same on both transports.
    const { cmd, callback, error, payload, options } = message;
    const call = {
      __proto__: null,
      cmd,
      callback,
      error,
      cmdJson: stringify(cmd),
      callbackJson: stringify(callback),
      errorJson: stringify(error),
      payload: encodePayload(payload),
      headers: normaliseHeaders(options === undefined || options === null ? undefined : options.headers),
    };
    if (customProtocolFailed) sendNative(call);
    else sendCustomProtocol(call);
  }

  Object.defineProperty(internals, 'postMessage', { value: postMessage });
})();
