// Sends command messages to the host: a POST on the command scheme, or, once that road has
// failed in this page, the engine message channel. The invoke key lives only in this closure,
// and the functions the bridge relies on are taken before any script of the page runs. Every
// record that carries the key is made without a prototype and filled with own properties only,
// and the key never passes through a function the page can replace (a setter or getter on
// Object.prototype, a toJSON, a Symbol.hasInstance), so no page script can see it.
(function () {
  const invokeKey = __TEMPLATE_invoke_key__;
  const internals = window.__WEFT_INTERNALS__;
  const engineChannel = window.ipc;
  const sendRequest = window.fetch.bind(window);
  const RequestHeaders = window.Headers;
  const toJson = JSON.stringify;
  const create = Object.create;
  const emptyRecord = () => create(null);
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

  // A record of plain values (the usual arguments) encodes the same without the conversion,
  // and faster.
  function needsNoConversion(value) {
    if (value === null || typeof value !== 'object' || Object.getPrototypeOf(value) !== Object.prototype) return false;
    if ('__WEFT_TO_IPC_KEY__' in value) return false;
    for (const key in value) {
      const member = value[key];
      if (member !== null && typeof member === 'object') return false;
    }
    return true;
  }

  // The message text is put together from pieces: the page's values go through the replacer,
  // the key is written by itself, so no hook of the page ever holds the message record.
  function sendByFallback(message) {
    const { cmd, callback, error, options, payload } = message;
    const member = (name, value) => {
      const text = toJson(value, toHost);
      return text === undefined ? '' : toJson(name) + ':' + text + ',';
    };
    const text =
      '{' +
      member('cmd', cmd) +
      member('callback', callback) +
      member('error', error) +
      member('options', { ...options, customProtocolIpcBlocked: schemeFailed }) +
      member('payload', payload) +
      '"__WEFT_INVOKE_KEY__":' +
      toJson(invokeKey) +
      '}';
    engineChannel.postMessage(text);
  }

  // The page's own headers first, then the bridge's, which replace any of the same name.
  const bridgeHeaderNames = ['content-type', 'weft-callback', 'weft-error', 'weft-invoke-key'];
  function requestHeaders(options, contentType, callback, error) {
    const headers = emptyRecord();
    const given = options && options.headers;
    if (given) {
      const entries = given instanceof RequestHeaders || Array.isArray(given) ? given : Object.entries(given);
      for (const [name, value] of entries) {
        if (!bridgeHeaderNames.includes(String(name).toLowerCase())) headers[name] = value;
      }
    }
    headers['Content-Type'] = contentType;
    headers['Weft-Callback'] = String(callback);
    headers['Weft-Error'] = String(error);
    headers['Weft-Invoke-Key'] = invokeKey;
    return headers;
  }

  function sendByScheme(message) {
    const { cmd, callback, error, payload, options } = message;
    let body;
    let contentType;
    if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload)) {
      body = payload;
      contentType = 'application/octet-stream';
    } else {
      body = needsNoConversion(payload) ? toJson(payload) : toJson(payload, toHost);
      contentType = 'application/json';
    }
    let request;
    try {
      const headers = requestHeaders(options, contentType, callback, error);
      const init = emptyRecord();
      init.method = 'POST';
      init.body = body;
      init.headers = headers;
      request = sendRequest(internals.convertFileSrc(cmd, 'ipc'), init);
    } catch (failure) {
      request = Promise.reject(failure);
    }
    request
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
