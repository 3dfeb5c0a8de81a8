// Test stand-in, run before the page scripts: lets a test choose the next values that
// crypto.getRandomValues gives, so that callback-id collisions can be forced. Values
// pushed onto window.__qbForcedRandom are used first, in order; then real randomness.
(() => {
  const real = crypto.getRandomValues.bind(crypto);
  const queue = [];
  Object.defineProperty(window, '__qbForcedRandom', { value: queue });
  crypto.getRandomValues = function getRandomValues(array) {
    real(array);
    for (let i = 0; i < array.length && queue.length > 0; i++) array[i] = queue.shift();
    return array;
  };
})();
