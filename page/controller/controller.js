// The shell controller: opens and drives the course window, answers the tray menu, the course
// page's window events and a second launch. It runs in the splash window "main" and keeps its
// state for the life of that page only.
//
// Every request goes to the host through the script interface. A refused request rejects the
// awaited promise, which ends the running handler (or start-up) right there: nothing is retried,
// and the web engine reports the unhandled failure on the console.

import { WebviewWindow, emit, exit, openUrl, relaunch } from './interface.js';
import { labelOf } from './rules.js';

export const COURSE_LABEL = 'remoteWebview';
export const SETTINGS_LABEL = 'configWebview';
const DISPLAY_TITLE = 'Tapwren';
// The shell's own events of a window object, under the shell event prefix.
const CREATED = 'weft://created';
const FAILED = 'weft://error';
const DESTROYED = 'weft://destroyed';

export class Controller {
  // `origin` is the course site origin; `size` the course window's {width, height}.
  constructor(origin, size) {
    this.origin = origin;
    this.size = size;
    this.splashWindow = null;
    this.courseWindow = null;
  }

  courseWindowOptions() {
    const { width, height } = this.size;
    return {
      url: this.origin + '/app/index.html',
      focus: true,
      title: DISPLAY_TITLE,
      width,
      height,
      minWidth: width,
      minHeight: height,
      center: true,
      resizable: false,
      maximized: false,
      decorations: false,
      alwaysOnTop: false,
      dragDropEnabled: false,
      devtools: false,
      visible: true,
    };
  }

  settingsWindowOptions(x, y) {
    return {
      url: this.origin + '/app/config.html',
      focus: true,
      title: DISPLAY_TITLE,
      width: 500,
      height: 400,
      x,
      y,
      center: true,
      resizable: false,
      maximized: false,
      decorations: true,
      alwaysOnTop: false,
      dragDropEnabled: false,
      devtools: false,
      visible: true,
    };
  }

  // Shows the held course window, or asks for a new one. For a new one it returns as soon as the
  // requests are sent: the object is held before any answer, and nothing here waits for the
  // window to exist.
  async openCourseWindow() {
    if (this.courseWindow) {
      await this.courseWindow.show();
      return;
    }
    const courseWindow = new WebviewWindow(COURSE_LABEL, this.courseWindowOptions());
    this.courseWindow = courseWindow;
    courseWindow.once(CREATED, () => console.log('remoteWebview running'));
    courseWindow.once(FAILED, (event) => console.log('remoteWebview error', event));
    courseWindow.once('loaed', (event) => console.log('remoteWebview loaed', event));
    courseWindow.once(DESTROYED, (event) => {
      console.log('remoteWebview destroyed', event);
      if (this.courseWindow === courseWindow) this.courseWindow = null;
    });
  }

  // The tray's "main" and a second launch. A held window is shown twice on this road: once by
  // openCourseWindow and once here.
  async bringCourseWindowForward() {
    await this.openCourseWindow();
    const courseWindow = this.courseWindow;
    if (await courseWindow.isMinimized()) await courseWindow.unminimize();
    await courseWindow.isVisible();
    await courseWindow.show();
    await courseWindow.setFocus();
  }

  // Opens the settings window centred on the monitor under the course window's centre. The point
  // is sent as the window service reports it (physical pixels, neither rounded nor scaled). A
  // settings window that is already open makes the host refuse the label, and nothing happens.
  async openSettingsWindow() {
    const courseWindow = this.courseWindow;
    if (!courseWindow) return;
    const size = await courseWindow.innerSize();
    const position = await courseWindow.innerPosition();
    const x = position.x + size.width / 2;
    const y = position.y + size.height / 2;
    new WebviewWindow(SETTINGS_LABEL, this.settingsWindowOptions(x, y));
  }

  // One of the five course-window events: logged always, acted on only for the course window.
  async onCourseWindowEvent(event, action) {
    console.log(event);
    if (labelOf(event.payload) !== COURSE_LABEL) return;
    const courseWindow = this.courseWindow;
    if (!courseWindow) return;
    await action(courseWindow);
  }

  async onWindowLoaded(courseWindow) {
    await courseWindow.show();
    await this.splashWindow.hide();
  }

  // Without a `url` no address is sent, and the opener refuses the request.
  async onOpenUrl(event) {
    await openUrl(event.payload?.url);
  }

  // The tray menu's entries. Each test is separate; an id matches at most one.
  async onTrayItem(id) {
    if (id === 'quit') await exit(0);
    if (id === 'set') await this.openSettingsWindow();
    if (id === 'main') await this.bringCourseWindowForward();
    if (id === 'help') await openUrl(this.origin + '/help/');
    if (id === 'restart') await relaunch();
  }

  announceStart() {
    return emit('some-event', 'data');
  }
}
