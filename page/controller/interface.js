// The operations of the shell's script interface that the controller uses, bundled with it.
import { invoke } from '../../js/src/core.js';

export { defaultWindowIcon } from '../../js/src/app.js';
export { emit, listen } from '../../js/src/event.js';
export { Menu } from '../../js/src/menu.js';
export { TrayIcon } from '../../js/src/tray.js';
export { WebviewWindow } from '../../js/src/webviewWindow.js';
export { getCurrentWindow } from '../../js/src/window.js';
export { exit, relaunch } from '../../js/src/services/process.js';

// Opens an address in the default browser. The address goes as it was given: without one the
// request carries no `url`, and the opener refuses it for the missing key.
export const openUrl = (url) => invoke('plugin:opener|open_url', { url });
