// Marks the page as hosted and creates the internals global once per document.
Object.defineProperty(window, 'isWeft', { value: true });
if (!window.__WEFT_INTERNALS__) {
  Object.defineProperty(window, '__WEFT_INTERNALS__', { value: { plugins: {} } });
}
