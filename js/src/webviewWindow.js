// A window with one web view of the same label: the window's commands and the web view's.
import { currentLabels, invoke } from './core.js';
import { webviewMethods } from './webview.js';
import { creationOptions } from './creation_options.js';
import { EventSource, windowMethods } from './window.js';

export class WebviewWindow extends EventSource {
  // Makes the web-view window `label` unless `options.skip` says that the object names an
  // existing one.
  constructor(label, options = {}) {
    super(label, 'WebviewWindow');
    this.window = this;
    if (!options || !options.skip)
      this._create('plugin:webview|create_webview_window', { options: creationOptions(label, options) });
  }

  static async getByLabel(label) {
    return (await getAllWebviewWindows()).find((window) => window.label === label) ?? null;
  }

  static getCurrent() {
    return getCurrentWebviewWindow();
  }

  static async getAll() {
    return getAllWebviewWindows();
  }
}
// The window's commands, with the web view's beside them; where both have a member of one name
// (size, position, show, hide, close, focus, background colour) the window's is kept, as the
// window is what the learner sees.
for (const [name, method] of Object.entries(webviewMethods))
  if (!(name in windowMethods)) WebviewWindow.prototype[name] = method;
Object.assign(WebviewWindow.prototype, windowMethods);

export function getCurrentWebviewWindow() {
  return new WebviewWindow(currentLabels().webview, { skip: true });
}

export async function getAllWebviewWindows() {
  const labels = await invoke('plugin:window|get_all_windows');
  return labels.map((label) => new WebviewWindow(label, { skip: true }));
}
