// The splash page's module script: the controller's start-up. Each step that waits starts the
// next one only when the host has answered; a refusal stops the rest of the start-up.
//
// COURSE_SITE_ORIGIN is replaced when the page is bundled, with the course site origin of the
// variant being built (src/context/settings.json).

import { Controller } from './controller.js';
import { courseWindowSize } from './rules.js';
import { Menu, TrayIcon, defaultWindowIcon, getCurrentWindow, listen } from './interface.js';

const TRAY_ITEMS = [
  { id: 'main', text: '显示主窗口' },
  { id: 'set', text: '设置' },
  { id: 'help', text: '帮助' },
  { id: 'restart', text: '重启' },
  { id: 'quit', text: '退出' },
];

async function start() {
  const facts = window.__WEFT_OS_FACTS__;
  const osText = [facts.platform, facts.arch, facts.version].join(' ');
  const size = courseWindowSize(screen.availWidth);
  const controller = new Controller(COURSE_SITE_ORIGIN, size);
  console.log(osText, size.width, size.height);

  const menu = await Menu.new({
    items: TRAY_ITEMS.map((item) => ({ ...item, action: (id) => controller.onTrayItem(id) })),
  });
  const icon = await defaultWindowIcon();
  const tray = await TrayIcon.new({ tooltip: 'Tapwren', icon, menuOnLeftClick: true, showMenuOnLeftClick: true });
  tray.setMenu(menu);  // not waited for: a failure here stops nothing
  controller.splashWindow = getCurrentWindow();
  await controller.openCourseWindow();
  console.log('remoteWindow running');
  await controller.announceStart();

  const onCourse = (action) => (event) => controller.onCourseWindowEvent(event, action);
  await listen('window-min', onCourse((courseWindow) => courseWindow.minimize()));
  await listen('window-restore', onCourse((courseWindow) => courseWindow.unmaximize()));
  await listen('window-max', onCourse((courseWindow) => courseWindow.maximize()));
  await listen('window-close', onCourse((courseWindow) => courseWindow.hide()));
  await listen('window-loaded', onCourse((courseWindow) => controller.onWindowLoaded(courseWindow)));
  await listen('openurl', (event) => controller.onOpenUrl(event));
  await listen('app-config', () => controller.openSettingsWindow());
  await listen('single-instance', () => controller.bringCourseWindowForward());
}

// Not awaited at the top level: the engine reports a rejected start-up as an unhandled failure
// on the console, which it does not do for a module whose top-level wait fails.
start();
