// This platform's path separator and list delimiter.
Object.defineProperty(window.__WEFT_INTERNALS__.plugins, 'path', {
  value: Object.freeze({ sep: __TEMPLATE_sep__, delimiter: __TEMPLATE_delimiter__ }),
});
