// What a page of the business system can learn from the desktop shell: that it
// runs inside it, that commands are refused, and that the local origin answers.
const inside = window.isKavri === true;
const answer = document.getElementById('answer');
document.getElementById('inside').textContent = inside ? 'yes' : 'no (an ordinary browser)';

function log(message) {
  answer.textContent = message;
  fetch('/demo-log', { method: 'POST', body: message }).catch(() => {});
}

log(inside ? 'opened inside the desktop shell' : 'opened in an ordinary browser');

document.getElementById('invoke').addEventListener('click', async () => {
  if (!inside) return log('No shell here: there is nothing to invoke.');
  try {
    await window.__KAVRI_INTERNALS__.invoke('plugin:window|set_title', { title: 'Renamed' });
    log('The shell ran the command.');
  } catch (refusal) {
    log(`The shell refused: ${refusal}`);
  }
});

document.getElementById('local').addEventListener('click', async () => {
  try {
    const res = await fetch('http://kavri.localhost/sw.js');
    const text = await res.text();
    log(`kavri.localhost/sw.js: ${res.status} ${res.headers.get('content-type')}, ${text.length} characters`);
  } catch (err) {
    log(`kavri.localhost is not reachable here: ${err}`);
  }
});

document.getElementById('sign-in').addEventListener('submit', (event) => {
  event.preventDefault();
  document.getElementById('signed-in').hidden = false;
});
