// Web views: the web-view service's commands on one web view, and its events.
import { currentLabels, invoke } from './core.js';
import { PhysicalPosition, PhysicalSize, positionArgument, sizeArgument } from './dpi.js';
import { EventSource, Window } from './window.js';

// The web view's own commands; `this.label` names the web view.
export const webviewMethods = {
  _webview(command, extra) {
    return invoke('plugin:webview|' + command, { label: this.label, ...extra });
  },
  async position() { return new PhysicalPosition(await this._webview('webview_position')); },
  async size() { return new PhysicalSize(await this._webview('webview_size')); },
  close() { return this._webview('webview_close'); },
  setSize(size) { return this._webview('set_webview_size', { value: sizeArgument(size) }); },
  setPosition(position) { return this._webview('set_webview_position', { value: positionArgument(position) }); },
  setFocus() { return this._webview('set_webview_focus'); },
  setZoom(scaleFactor) { return this._webview('set_webview_zoom', { value: scaleFactor }); },
  setBackgroundColor(color) { return this._webview('set_webview_background_color', { value: color ?? null }); },
  show() { return this._webview('webview_show'); },
  hide() { return this._webview('webview_hide'); },
  clearAllBrowsingData() { return this._webview('clear_all_browsing_data'); },
  print() { return this._webview('print'); },
  reparent(window) {
    return this._webview('reparent', { window: typeof window === 'string' ? window : window.label });
  },
};

export class Webview extends EventSource {
  // Adds the web view `label` to `window` (x, y, width and height in logical pixels from the
  // options), unless `options.skip` says that the object names an existing one.
  constructor(window, label, options = {}) {
    super(label, 'Webview');
    this.window = typeof window === 'string' ? new Window(window, { skip: true }) : window;
    if (!options || !options.skip) {
      this._create('plugin:webview|create_webview', {
        windowLabel: this.window.label,
        label,
        options: { ...options, label },
      });
    }
  }

  static async getByLabel(label) {
    return (await getAllWebviews()).find((webview) => webview.label === label) ?? null;
  }

  static getCurrent() {
    return getCurrentWebview();
  }

  static async getAll() {
    return getAllWebviews();
  }
}
Object.assign(Webview.prototype, webviewMethods);

export function getCurrentWebview() {
  const labels = currentLabels();
  return new Webview(new Window(labels.window, { skip: true }), labels.webview, { skip: true });
}

export async function getAllWebviews() {
  const views = await invoke('plugin:webview|get_all_webviews');
  return views.map((view) => new Webview(new Window(view.windowLabel, { skip: true }), view.label, { skip: true }));
}
