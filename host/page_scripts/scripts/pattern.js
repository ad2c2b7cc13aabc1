  // The page pattern, deep-frozen.
  (function () {
    function deepFreeze(value) {
      if (value !== null && typeof value === 'object') {
        for (const member of Object.values(value)) deepFreeze(member);
        Object.freeze(value);
      }
      return value;
    }
    Object.defineProperty(window.__WEFT_INTERNALS__, '__WEFT_PATTERN__', { value: deepFreeze(__TEMPLATE_pattern__) });
  })();
