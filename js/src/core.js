// The command-bridge primitives of the script interface: invoke, callbacks, channels, resources,
// local file addresses and the listeners of services.
//
// Every bundle that imports this module gets its own copy of it, so the state that must be one
// per page (what the mocks namespace replaced) lives on the script-interface global, where the
// first script puts it and the later ones find it.

const internals = window.__WEFT_INTERNALS__;

// The key of the per-page mock state on the script-interface global.
export const MOCK_STATE = Symbol.for('weft.mocks');
// The method an argument object may carry to say how it travels to the host.
export const SERIALIZE_TO_IPC_FN = '__WEFT_TO_IPC_KEY__';

// The first script makes the state; the service scripts, which run after it, share it.
export const mockState = (window.__WEFT__ && window.__WEFT__[MOCK_STATE]) || {
  invoke: null,
  convertFileSrc: null,
  windows: null,
};

export function isWeft() {
  return !!window.isWeft;
}

export function transformCallback(callback, once = false) {
  return internals.transformCallback(callback, once);
}

export function invoke(cmd, args = {}, options) {
  if (mockState.invoke) return Promise.resolve().then(() => mockState.invoke(cmd, args, options));
  return internals.invoke(cmd, args, options);
}

export function convertFileSrc(filePath, protocol = 'asset') {
  if (mockState.convertFileSrc) return mockState.convertFileSrc(filePath, protocol);
  return internals.convertFileSrc(filePath, protocol);
}

// The labels of this page's window and web view.
export function currentLabels() {
  const metadata = mockState.windows || internals.metadata;
  return { window: metadata.currentWindow.label, webview: metadata.currentWebview.label };
}

// A page channel: the host sends it messages, each with its index, and an end marker. Messages
// are handed on in index order whatever order they arrive in; the callback is removed once the
// end marker and every message before it have arrived.
export class Channel {
  #onmessage = () => {};
  #nextIndex = 0;
  #early = new Map();
  #endIndex = null;

  constructor(onmessage) {
    if (typeof onmessage === 'function') this.#onmessage = onmessage;
    this.id = transformCallback((delivery) => this.#receive(delivery));
  }

  #receive(delivery) {
    const index = delivery.index;
    if ('end' in delivery) {
      this.#endIndex = index;
      if (index === this.#nextIndex) this.#cleanup();
      return;
    }
    if (index !== this.#nextIndex) {
      this.#early.set(index, delivery.message);
      return;
    }
    this.#onmessage(delivery.message);
    this.#nextIndex += 1;
    while (this.#early.has(this.#nextIndex)) {
      const message = this.#early.get(this.#nextIndex);
      this.#early.delete(this.#nextIndex);
      this.#onmessage(message);
      this.#nextIndex += 1;
    }
    if (this.#nextIndex === this.#endIndex) this.#cleanup();
  }

  #cleanup() {
    Reflect.deleteProperty(window, '_' + this.id);
  }

  set onmessage(handler) {
    this.#onmessage = handler;
  }

  get onmessage() {
    return this.#onmessage;
  }

  [SERIALIZE_TO_IPC_FN]() {
    return '__CHANNEL__:' + this.id;
  }

  toJSON() {
    return this[SERIALIZE_TO_IPC_FN]();
  }
}

// A host object the page holds by its resource id.
export class Resource {
  #rid;

  constructor(rid) {
    this.#rid = rid;
  }

  get rid() {
    return this.#rid;
  }

  async close() {
    return invoke('plugin:resources|close', { rid: this.rid });
  }
}

// A listener that a service registered for one of its own events.
export class PluginListener {
  constructor(plugin, event, channelId) {
    this.plugin = plugin;
    this.event = event;
    this.channelId = channelId;
  }

  async unregister() {
    return invoke(`plugin:${this.plugin}|remove_listener`, { event: this.event, channelId: this.channelId });
  }
}

export async function addPluginListener(plugin, event, cb) {
  const handler = new Channel(cb);
  await invoke(`plugin:${plugin}|registerListener`, { event, handler });
  return new PluginListener(plugin, event, handler.id);
}

// The argument form of a value that knows its own serialization (channels, sizes, positions).
export function toIpc(value) {
  if (value !== null && typeof value === 'object' && typeof value[SERIALIZE_TO_IPC_FN] === 'function')
    return value[SERIALIZE_TO_IPC_FN]();
  return value;
}
