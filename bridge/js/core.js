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

  define(internals, 'convertFileSrc', function convertFileSrc(filePath, protocol = 'asset') {
    return `${protocolScheme}://${protocol}.localhost/${encodeURIComponent(filePath)}`;
  });

  const callbacks = new Map();

  function newId() {
    return window.crypto.getRandomValues(new Uint32Array(1))[0];
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function transformCallback(callback, once = false) {
    const id = newId();
    callbacks.set(id, (data) => {
      if (once) unregisterCallback(id);
      return callback && callback(data);
    });
    return id;
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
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
      internals.ipc({ cmd, callback, error, payload, options });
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
