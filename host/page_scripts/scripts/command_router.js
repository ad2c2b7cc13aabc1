  // Passes each command message on according to the page pattern.
  (function () {
    const internals = window.__WEFT_INTERNALS__;
    const pattern = internals.__WEFT_PATTERN__.pattern;
    Object.defineProperty(internals, 'ipc', {
      value: (message) => {
        if (pattern === 'brownfield') {
          internals.postMessage(message);
          return;
        }
        console.error('weft: unknown page pattern ' + pattern);
      },
    });
  })();
