// Replacing the bridge inside a page, for a page's own tests: invoke, the window labels and the
// local file addresses. The shell's own page scripts keep the real bridge.
import { mockState } from './core.js';

export function mockIPC(handler) {
  mockState.invoke = handler;
}

export function mockWindows(current, ...additionalWindows) {
  mockState.windows = {
    currentWindow: { label: current },
    currentWebview: { label: current },
    windows: [current, ...additionalWindows],
  };
}

export function mockConvertFileSrc(osName) {
  mockState.convertFileSrc = (filePath, protocol = 'asset') => {
    const path = encodeURIComponent(filePath);
    return osName === 'windows' || osName === 'android'
      ? `http://${protocol}.localhost/${path}`
      : `${protocol}://localhost/${path}`;
  };
}

export function clearMocks() {
  mockState.invoke = null;
  mockState.windows = null;
  mockState.convertFileSrc = null;
}
