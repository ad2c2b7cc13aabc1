// How a service script adds its namespace: only when the script-interface global exists, as a
// property that cannot be replaced, enumerated or redefined.
export function defineServiceNamespace(name, api) {
  if (!('__WEFT__' in window)) return;
  Object.defineProperty(window.__WEFT__, name, { value: Object.freeze({ ...api }) });
}
