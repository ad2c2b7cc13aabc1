// Script 1: builds the script interface with its twelve core namespaces and stores it as the
// script-interface global.
import * as app from '../src/app.js';
import * as core from '../src/core_namespace.js';
import { MOCK_STATE, mockState } from '../src/core.js';
import * as dpi from '../src/dpi.js';
import * as event from '../src/event.js';
import * as image from '../src/image.js';
import * as menu from '../src/menu.js';
import * as mocks from '../src/mocks.js';
import * as path from '../src/path.js';
import * as tray from '../src/tray.js';
import * as webview from '../src/webview.js';
import * as webviewWindow from '../src/webviewWindow.js';
import * as window_ from '../src/window.js';

const api = { app, core, dpi, event, image, menu, mocks, path, tray, webview, webviewWindow, window: window_ };
// The mock state goes with the global, hidden, so that the service scripts share it.
Object.defineProperty(api, MOCK_STATE, { value: mockState });
window.__WEFT__ = api;
