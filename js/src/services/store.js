// Persistent key-value stores, one JSON file each, opened by file name.
import { Resource, invoke } from '../core.js';
import { listen } from '../event.js';

export class Store extends Resource {
  constructor(rid) {
    super(rid);
  }

  // Opens the store of that file (the same one when it is already open).
  static async load(path, options) {
    const rid = await invoke('plugin:store|load', { path, ...options });
    return new Store(rid);
  }

  // The store of that file when it is open, else undefined.
  static async get(path) {
    const rid = await invoke('plugin:store|get_store', { path });
    return rid === null || rid === undefined ? undefined : new Store(rid);
  }

  async set(key, value) {
    await invoke('plugin:store|set', { rid: this.rid, key, value });
  }

  async get(key) {
    const [value, exists] = await invoke('plugin:store|get', { rid: this.rid, key });
    return exists ? value : undefined;
  }

  has(key) { return invoke('plugin:store|has', { rid: this.rid, key }); }
  delete(key) { return invoke('plugin:store|delete', { rid: this.rid, key }); }
  async clear() { await invoke('plugin:store|clear', { rid: this.rid }); }
  async reset() { await invoke('plugin:store|reset', { rid: this.rid }); }
  keys() { return invoke('plugin:store|keys', { rid: this.rid }); }
  values() { return invoke('plugin:store|values', { rid: this.rid }); }
  entries() { return invoke('plugin:store|entries', { rid: this.rid }); }
  length() { return invoke('plugin:store|length', { rid: this.rid }); }
  async reload() { await invoke('plugin:store|reload', { rid: this.rid }); }
  async save() { await invoke('plugin:store|save', { rid: this.rid }); }

  // Calls `cb` with the new value (undefined once removed) whenever `key` of this store changes.
  onKeyChange(key, cb) {
    return listen('store://change', (event) => {
      if (event.payload.resourceId === this.rid && event.payload.key === key)
        cb(event.payload.exists ? event.payload.value : undefined);
    });
  }

  // Calls `cb` with the key and its new value whenever any key of this store changes.
  onChange(cb) {
    return listen('store://change', (event) => {
      if (event.payload.resourceId === this.rid)
        cb(event.payload.key, event.payload.exists ? event.payload.value : undefined);
    });
  }
}

// A store that opens its file on first use.
export class LazyStore {
  #store = null;

  constructor(path, options) {
    this.path = path;
    this.options = options;
  }

  async init() {
    await this.#opened();
  }

  #opened() {
    if (!this.#store) this.#store = Store.load(this.path, this.options);
    return this.#store;
  }

  async set(key, value) { return (await this.#opened()).set(key, value); }
  async get(key) { return (await this.#opened()).get(key); }
  async has(key) { return (await this.#opened()).has(key); }
  async delete(key) { return (await this.#opened()).delete(key); }
  async clear() { return (await this.#opened()).clear(); }
  async reset() { return (await this.#opened()).reset(); }
  async keys() { return (await this.#opened()).keys(); }
  async values() { return (await this.#opened()).values(); }
  async entries() { return (await this.#opened()).entries(); }
  async length() { return (await this.#opened()).length(); }
  async reload() { return (await this.#opened()).reload(); }
  async save() { return (await this.#opened()).save(); }
  async onKeyChange(key, cb) { return (await this.#opened()).onKeyChange(key, cb); }
  async onChange(cb) { return (await this.#opened()).onChange(cb); }
  async close() {
    if (this.#store) await (await this.#store).close();
    this.#store = null;
  }
}

export const load = (path, options) => Store.load(path, options);
export const getStore = (path) => Store.get(path);
