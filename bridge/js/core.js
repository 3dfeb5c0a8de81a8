// The core of the page-side bridge: the pattern, the IPC entry point, callbacks,
// invoke, and the event dispatcher. One function scope, so helpers stay private.
(function () {
  /*__QB_FREEZE_PROTOTYPE__*/
  const internals = window.__KAVRI_INTERNALS__;
  const protocolScheme = __QB_PROTOCOL_SCHEME__;
  const dispatcherName = __QB_EVENT_DISPATCHER_NAME__;
  const listenerTableName = __QB_LISTENER_TABLE_NAME__;

  function define(target, name, value) {
    Object.defineProperty(target, name, { value });
  }

  function deepFreeze(object) {
    for (const value of Object.values(object)) {
      if (value !== null && typeof value === 'object') deepFreeze(value);
    }
    return Object.freeze(object);
  }

  define(internals, '__KAVRI_PATTERN__', deepFreeze(__QB_PATTERN__));

  define(internals, 'ipc', Object.freeze(function ipc(message) {
    internals.postMessage(message);
  }));

  // Taken now: the IPC client forms its request URL here.
  const encodeComponent = encodeURIComponent;
  define(internals, 'convertFileSrc', function convertFileSrc(filePath, protocol = 'asset') {
    return `${protocolScheme}://${protocol}.localhost/${encodeComponent(filePath)}`;
  });

  // The table's own methods and the random source are taken now, before any page
  // script could replace them: a replacement could make the loop in newId draw for ever.
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const mapGet = uncurry(Map.prototype.get);
  const mapSet = uncurry(Map.prototype.set);
  const mapHas = uncurry(Map.prototype.has);
  const mapDelete = uncurry(Map.prototype.delete);
  const getRandomValues = window.crypto.getRandomValues.bind(window.crypto);
  const callbacks = new Map();
  const draw = new Uint32Array(1);

  // An id already in the table is drawn again: with thousands of calls in flight a
  // repeat is likely, and it would hand one call's reply to another.
  function newId() {
    let id;
    do {
      id = getRandomValues(draw)[0];
    } while (mapHas(callbacks, id));
    return id;
  }

  function unregisterCallback(id) {
    mapDelete(callbacks, id);
  }

  function transformCallback(callback, once = false) {
    const id = newId();
    mapSet(callbacks, id, (data) => {
      if (once) unregisterCallback(id);
      return callback && callback(data);
    });
    return id;
  }

  function runCallback(id, data) {
    const callback = mapGet(callbacks, id);
    if (callback) {
      callback(data);
    } else {
      console.warn(`[KAVRI] Couldn't find callback id ${id}. This can happen when the page ` +
        'was reloaded while the shell was still running an asynchronous operation.');
    }
  }

  define(internals, 'transformCallback', transformCallback);
  define(internals, 'unregisterCallback', unregisterCallback);
  define(internals, 'runCallback', runCallback);
  define(internals, 'callbacks', callbacks);

  define(internals, 'invoke', function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((response) => {
        resolve(response);
        unregisterCallback(error);
      }, true);
      const error = transformCallback((e) => {
        reject(e);
        unregisterCallback(callback);
      }, true);
      try {
        internals.ipc({ cmd, callback, error, payload, options });
      } catch (e) {
        // Nothing was sent, so no reply will ever come for these ids.
        unregisterCallback(callback);
        unregisterCallback(error);
        reject(e);
      }
    });
  });

  // Delivers one event to the listeners registered under `ids`, in that order.
  define(window, dispatcherName, function (eventData, ids) {
    const table = window[listenerTableName];
    const listeners = table && table[eventData.event];
    if (!listeners) return;
    for (const id of ids) {
      const listener = listeners[id];
      if (listener) {
        eventData.id = id;
        runCallback(listener.handlerId, eventData);
      }
    }
  });
})();
