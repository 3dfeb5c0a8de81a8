// The page both editions' round-trip benchmarks time: sequential refused calls and
// local-origin fetches, then a burst, posted back to /result.
export const roundtripPage = (CALLS, BURST) => `<!doctype html><title>Sign in</title><script>
(async () => {
  const K = window.__KAVRI_INTERNALS__;
  const median = (xs) => xs.sort((a, b) => a - b)[xs.length >> 1];
  // Sequential calls in batches of ten: the page's clock counts in steps of 0.1 ms,
  // as long as a call; a batch's time over ten is fine enough.
  const time = async (n, f) => { const t = []; for (let i = 0; i < n; i += 10) { const t0 = performance.now(); for (let j = 0; j < 10; j++) await f(); t.push((performance.now() - t0) / 10); } return median(t); };
  const refused = () => K.invoke('plugin:window|set_title', { title: 'x' }).catch(() => {});
  await new Promise((r) => setTimeout(r, 1500));
  const r = {};
  // The first call on a blocking page fails over to the native channel; not timed.
  await refused();
  r.invoke = await time(${CALLS}, refused);
  if (!window.BLOCKED) r.fetch = await time(${CALLS}, () => fetch('http://kavri.localhost/sw.js').then((x) => x.arrayBuffer()));
  const t0 = performance.now();
  await Promise.all(Array.from({ length: ${BURST} }, refused));
  r.burst = performance.now() - t0;
  await fetch('/result', { method: 'POST', body: JSON.stringify(r) });
})();
</script>`;
