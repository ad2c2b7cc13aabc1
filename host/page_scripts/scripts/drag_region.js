// Presses on an element marked with the drag-region attribute move the window; a double press
// toggles its maximised state. Only the element pressed counts, not its ancestors, and a third
// press of a series does nothing.
(function () {
  const invoke = window.__WEFT_INTERNALS__.invoke;
  document.addEventListener('mousedown', (event) => {
    const target = event.target;
    if (!target || typeof target.getAttribute !== 'function') return;
    const value = target.getAttribute('data-weft-drag-region');
    if (value === null || value === 'false' || event.button !== 0) return;
    if (event.detail !== 1 && event.detail !== 2) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    invoke(event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging');
  });
})();
