// The operations of the shell's script interface that the controller uses, bundled with it.
export { defaultWindowIcon } from '../../js/src/app.js';
export { emit, listen } from '../../js/src/event.js';
export { Menu } from '../../js/src/menu.js';
export { TrayIcon } from '../../js/src/tray.js';
export { WebviewWindow } from '../../js/src/webviewWindow.js';
export { getCurrentWindow } from '../../js/src/window.js';
export { openUrl } from '../../js/src/opener.js';
export { exit, relaunch } from '../../js/src/process.js';
