  // The page's side of the command bridge: callbacks as window properties, invoke, and the URLs
  // of the local schemes.
  (function () {
    const internals = window.__WEFT_INTERNALS__;
    const osName = __TEMPLATE_os_name__;
    const protocolScheme = __TEMPLATE_protocol_scheme__;

    // Taken before the page's scripts run; descriptors have no prototype, so no getter a page
    // puts on Object.prototype takes part in defining a callback.
    const defineProperty = Object.defineProperty;
    const deleteProperty = Reflect.deleteProperty;
    const create = Object.create;
    const encode = encodeURIComponent;

    const randomId = new Uint32Array(1);
    function transformCallback(callback, once = false) {
      const identifier = window.crypto.getRandomValues(randomId)[0];
      const property = '_' + identifier;
      const descriptor = create(null);
      descriptor.value = (result) => {
        if (once) deleteProperty(window, property);
        return callback && callback(result);
      };
      descriptor.writable = false;
      descriptor.configurable = true;
      defineProperty(window, property, descriptor);
      return identifier;
    }

    const waitingActions = [];
    let polling = false;
    function runWhenIpcExists() {
      if (internals.ipc) {
        for (const action of waitingActions.splice(0)) action();
        return;
      }
      setTimeout(runWhenIpcExists, 50);
    }

    function invoke(cmd, payload = {}, options) {
      return new Promise((resolve, reject) => {
        const callback = transformCallback((result) => {
          resolve(result);
          Reflect.deleteProperty(window, '_' + error);
        }, true);
        const error = transformCallback((failure) => {
          reject(failure);
          Reflect.deleteProperty(window, '_' + callback);
        }, true);
        const action = () => internals.ipc({ cmd, callback, error, payload, options });
        if (internals.ipc) {
          action();
          return;
        }
        waitingActions.push(action);
        if (!polling) {
          polling = true;
          runWhenIpcExists();
        }
      });
    }

    function convertFileSrc(filePath, protocol = 'asset') {
      const path = encode(filePath);
      return osName === 'windows' || osName === 'android'
        ? protocolScheme + '://' + protocol + '.localhost/' + path
        : protocol + '://localhost/' + path;
    }

    Object.defineProperty(internals, 'convertFileSrc', { value: convertFileSrc });
    Object.defineProperty(internals, 'transformCallback', { value: transformCallback });
    Object.defineProperty(internals, 'invoke', { value: invoke });
  })();
