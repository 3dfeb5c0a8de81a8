// Lets the page library drop a listener's callback. The listener table itself is
// created by the shell when a listener is registered; until then there is nothing to do.
const listenerTableName = __QB_LISTENER_TABLE_NAME__;

function unregisterListener(event, eventId) {
  const table = window[listenerTableName];
  const listeners = table && table[event];
  if (!listeners) return;
  const listener = listeners[eventId];
  if (listener) window.__KAVRI_INTERNALS__.unregisterCallback(listener.handlerId);
}

Object.defineProperty(window, '__KAVRI_EVENT_PLUGIN_INTERNALS__', {
  value: Object.freeze({ unregisterListener }),
});
