// Title-bar regions: a primary-button press on an element marked with
// data-kavri-drag-region asks the shell to drag the window (single press) or to toggle
// maximize (double press).
const ATTRIBUTE = 'data-kavri-drag-region';
const CLICKABLE_TAGS = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
const CLICKABLE_ROLES = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option']);

function isClickable(element) {
  if (CLICKABLE_TAGS.has(element.tagName)) return true;
  const editable = element.getAttribute('contenteditable');
  if (editable !== null && editable !== 'false') return true;
  const tabindex = element.getAttribute('tabindex');
  if (tabindex !== null && tabindex !== '-1') return true;
  const role = element.getAttribute('role');
  return role !== null && CLICKABLE_ROLES.has(role);
}

// Walks from the target outwards; the first element with a say decides.
function isDragRegion(path) {
  const target = path[0];
  for (const node of path) {
    if (!(node instanceof HTMLElement)) continue;
    const value = node.getAttribute(ATTRIBUTE);
    if (value === null) {
      if (isClickable(node)) return false;
      continue;
    }
    if (value === 'false') return false;
    if (value === 'deep') return true;
    // A plain marker covers the element itself, not its children.
    if (value === '' || value === 'true') return node === target;
    // Any other value neither starts nor blocks a drag.
  }
  return false;
}

document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
  if (!isDragRegion(event.composedPath())) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  const cmd = event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
  window.__KAVRI_INTERNALS__.invoke(cmd);
});
