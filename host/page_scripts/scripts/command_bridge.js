// Sends command messages to the host: a POST on the command scheme, or, once that road has
// failed in this page, the engine message channel. The invoke key lives only in this closure,
// and the functions the bridge relies on are taken before any script of the page runs.
(function () {
  const invokeKey = __TEMPLATE_invoke_key__;
  const internals = window.__WEFT_INTERNALS__;
  const engineChannel = window.ipc;
  const sendRequest = window.fetch.bind(window);
  const RequestHeaders = window.Headers;
  const toJson = JSON.stringify;
  let schemeFailed = false;

  function missingCallback(id) {
    return 'weft: no callback with id ' + id + ' (the page may have reloaded while the host was answering)';
  }

  function toHost(_key, value) {
    if (value instanceof Map) return Object.fromEntries(value.entries());
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (value !== null && typeof value === 'object' && '__WEFT_TO_IPC_KEY__' in value) {
      return value['__WEFT_TO_IPC_KEY__']();
    }
    return value;
  }

  function sendByFallback(message) {
    const { cmd, callback, error, options, payload } = message;
    const text = toJson(
      {
        cmd,
        callback,
        error,
        options: { ...options, customProtocolIpcBlocked: schemeFailed },
        payload,
        __WEFT_INVOKE_KEY__: invokeKey,
      },
      toHost,
    );
    engineChannel.postMessage(text);
  }

  function sendByScheme(message) {
    const { cmd, callback, error, payload, options } = message;
    let body;
    let contentType;
    if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload)) {
      body = payload;
      contentType = 'application/octet-stream';
    } else {
      body = toJson(payload, toHost);
      contentType = 'application/json';
    }
    Promise.resolve()
      .then(() => {
        const headers = new RequestHeaders((options && options.headers) || {});
        headers.set('Content-Type', contentType);
        headers.set('Weft-Callback', String(callback));
        headers.set('Weft-Error', String(error));
        headers.set('Weft-Invoke-Key', invokeKey);
        return sendRequest(internals.convertFileSrc(cmd, 'ipc'), { method: 'POST', body, headers });
      })
      .then((response) => {
        const id = response.headers.get('Weft-Response') === 'ok' ? callback : error;
        const type = (response.headers.get('Content-Type') || '').split(',')[0];
        let read;
        if (type === 'application/json') read = response.json();
        else if (type === 'text/plain') read = response.text();
        else read = response.arrayBuffer();
        return read.then((value) => {
          const handler = window['_' + id];
          if (handler) handler(value);
          else console.warn(missingCallback(id));
        });
      })
      .catch((failure) => {
        console.warn('weft: the ipc scheme failed, falling back to the message channel:', failure);
        schemeFailed = true;
        sendByFallback(message);
      });
  }

  Object.defineProperty(internals, 'postMessage', {
    value: (message) => {
      if (schemeFailed) sendByFallback(message);
      else sendByScheme(message);
    },
  });
})();
