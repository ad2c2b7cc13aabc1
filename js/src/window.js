// Windows: the window object with every command of the window service, events on its own label,
// and the monitors.
import { currentLabels, invoke } from './core.js';
import { LogicalPosition, LogicalSize, PhysicalPosition, PhysicalSize, positionArgument, sizeArgument } from './dpi.js';
import { WeftEvent, emit, emitTo, listen, once } from './event.js';
import { transformImage } from './image.js';
import { creationOptions } from './creation_options.js';

export const UserAttentionType = Object.freeze({ Critical: 1, Informational: 2 });

export const ProgressBarStatus = Object.freeze({
  None: 'none',
  Normal: 'normal',
  Indeterminate: 'indeterminate',
  Paused: 'paused',
  Error: 'error',
});

export const Effect = Object.freeze({
  AppearanceBased: 'appearanceBased',
  Light: 'light',
  Dark: 'dark',
  MediumLight: 'mediumLight',
  UltraDark: 'ultraDark',
  Titlebar: 'titlebar',
  Selection: 'selection',
  Menu: 'menu',
  Popover: 'popover',
  Sidebar: 'sidebar',
  HeaderView: 'headerView',
  Sheet: 'sheet',
  WindowBackground: 'windowBackground',
  HudWindow: 'hudWindow',
  FullScreenUI: 'fullScreenUI',
  Tooltip: 'tooltip',
  ContentBackground: 'contentBackground',
  UnderWindowBackground: 'underWindowBackground',
  UnderPageBackground: 'underPageBackground',
  Mica: 'mica',
  MicaDark: 'micaDark',
  MicaLight: 'micaLight',
  Tabbed: 'tabbed',
  TabbedDark: 'tabbedDark',
  TabbedLight: 'tabbedLight',
  Blur: 'blur',
  Acrylic: 'acrylic',
});

export const EffectState = Object.freeze({ FollowsWindowActiveState: 'followsWindowActiveState', Active: 'active', Inactive: 'inactive' });

// The event a close request hands to onCloseRequested's handler.
export class CloseRequestedEvent {
  #preventDefault = false;

  constructor(event) {
    this.event = event.event;
    this.id = event.id;
  }

  preventDefault() {
    this.#preventDefault = true;
  }

  isPreventDefault() {
    return this.#preventDefault;
  }
}

// The created and error events of a window or web view that a page made: they never go through
// the host; the object raises them from the answer to its create request.
const LOCAL_EVENTS = ['weft://created', 'weft://error'];
let localEventId = 0;

// What every labelled object shares: local events and subscriptions on its own target.
export class EventSource {
  #localListeners = new Map();

  constructor(label, kind) {
    this.label = label;
    this.listenerKind = kind;
  }

  _target() {
    return { kind: this.listenerKind, label: this.label };
  }

  _addLocalListener(event, handler, onlyOnce) {
    const listeners = this.#localListeners.get(event) || [];
    const entry = { handler, onlyOnce };
    listeners.push(entry);
    this.#localListeners.set(event, listeners);
    return async () => {
      const index = listeners.indexOf(entry);
      if (index >= 0) listeners.splice(index, 1);
    };
  }

  _raiseLocal(event, payload) {
    const listeners = this.#localListeners.get(event) || [];
    for (const entry of [...listeners]) {
      if (entry.onlyOnce) listeners.splice(listeners.indexOf(entry), 1);
      entry.handler({ event, id: --localEventId, payload });
    }
  }

  // Sends the create request and raises the created or error event from its answer.
  _create(command, args) {
    invoke(command, args).then(
      () => this._raiseLocal('weft://created', null),
      (error) => this._raiseLocal('weft://error', error),
    );
  }

  async listen(event, handler) {
    if (LOCAL_EVENTS.includes(event)) return this._addLocalListener(event, handler, false);
    return listen(event, handler, { target: this._target() });
  }

  async once(event, handler) {
    if (LOCAL_EVENTS.includes(event)) return this._addLocalListener(event, handler, true);
    return once(event, handler, { target: this._target() });
  }

  async emit(event, payload) {
    if (LOCAL_EVENTS.includes(event)) {
      this._raiseLocal(event, payload);
      return;
    }
    return emit(event, payload);
  }

  async emitTo(target, event, payload) {
    if (LOCAL_EVENTS.includes(event)) {
      this._raiseLocal(event, payload);
      return;
    }
    return emitTo(target, event, payload);
  }
}

function monitorFromJson(monitor) {
  if (!monitor) return null;
  return {
    name: monitor.name,
    scaleFactor: monitor.scaleFactor,
    position: new PhysicalPosition(monitor.position),
    size: new PhysicalSize(monitor.size),
  };
}

function pixelLimit(value) {
  if (value === null || value === undefined) return null;
  if (typeof value === 'number') return { Logical: value };
  return value;
}

// The window's own commands; `this.label` names the window.
export const windowMethods = {
  _window(command, extra) {
    return invoke('plugin:window|' + command, { label: this.label, ...extra });
  },

  // State queries.
  isAlwaysOnTop() { return this._window('is_always_on_top'); },
  isClosable() { return this._window('is_closable'); },
  isDecorated() { return this._window('is_decorated'); },
  isEnabled() { return this._window('is_enabled'); },
  isFocused() { return this._window('is_focused'); },
  isFullscreen() { return this._window('is_fullscreen'); },
  isMaximizable() { return this._window('is_maximizable'); },
  isMaximized() { return this._window('is_maximized'); },
  isMinimizable() { return this._window('is_minimizable'); },
  isMinimized() { return this._window('is_minimized'); },
  isResizable() { return this._window('is_resizable'); },
  isVisible() { return this._window('is_visible'); },

  // Geometry and other queries.
  async innerPosition() { return new PhysicalPosition(await this._window('inner_position')); },
  async outerPosition() { return new PhysicalPosition(await this._window('outer_position')); },
  async innerSize() { return new PhysicalSize(await this._window('inner_size')); },
  async outerSize() { return new PhysicalSize(await this._window('outer_size')); },
  scaleFactor() { return this._window('scale_factor'); },
  async cursorPosition() { return new PhysicalPosition(await this._window('cursor_position')); },
  title() { return this._window('title'); },
  theme() { return this._window('theme'); },
  async currentMonitor() { return monitorFromJson(await this._window('current_monitor')); },
  async primaryMonitor() { return monitorFromJson(await this._window('primary_monitor')); },
  async monitorFromPoint(x, y) { return monitorFromJson(await this._window('monitor_from_point', { x, y })); },
  async availableMonitors() { return (await this._window('available_monitors')).map(monitorFromJson); },

  // Actions.
  show() { return this._window('show'); },
  hide() { return this._window('hide'); },
  minimize() { return this._window('minimize'); },
  unminimize() { return this._window('unminimize'); },
  maximize() { return this._window('maximize'); },
  unmaximize() { return this._window('unmaximize'); },
  toggleMaximize() { return this._window('toggle_maximize'); },
  setFocus() { return this._window('set_focus'); },
  center() { return this._window('center'); },
  close() { return this._window('close'); },
  destroy() { return this._window('destroy'); },
  startDragging() { return this._window('start_dragging'); },
  startResizeDragging(direction) { return this._window('start_resize_dragging', { value: direction }); },

  // Switches.
  setResizable(value) { return this._window('set_resizable', { value }); },
  setMaximizable(value) { return this._window('set_maximizable', { value }); },
  setMinimizable(value) { return this._window('set_minimizable', { value }); },
  setClosable(value) { return this._window('set_closable', { value }); },
  setDecorations(value) { return this._window('set_decorations', { value }); },
  setShadow(value) { return this._window('set_shadow', { value }); },
  setAlwaysOnTop(value) { return this._window('set_always_on_top', { value }); },
  setAlwaysOnBottom(value) { return this._window('set_always_on_bottom', { value }); },
  setContentProtected(value) { return this._window('set_content_protected', { value }); },
  setFullscreen(value) { return this._window('set_fullscreen', { value }); },
  setSkipTaskbar(value) { return this._window('set_skip_taskbar', { value }); },
  setCursorGrab(value) { return this._window('set_cursor_grab', { value }); },
  setCursorVisible(value) { return this._window('set_cursor_visible', { value }); },
  setIgnoreCursorEvents(value) { return this._window('set_ignore_cursor_events', { value }); },
  setVisibleOnAllWorkspaces(value) { return this._window('set_visible_on_all_workspaces', { value }); },
  setEnabled(value) { return this._window('set_enabled', { value }); },

  // Other setters.
  setTitle(value) { return this._window('set_title', { value }); },
  setSize(size) { return this._window('set_size', { value: sizeArgument(size) }); },
  setMinSize(size) { return this._window('set_min_size', { value: size ? sizeArgument(size) : null }); },
  setMaxSize(size) { return this._window('set_max_size', { value: size ? sizeArgument(size) : null }); },
  setSizeConstraints(constraints) {
    const value = constraints
      ? {
          minWidth: pixelLimit(constraints.minWidth),
          minHeight: pixelLimit(constraints.minHeight),
          maxWidth: pixelLimit(constraints.maxWidth),
          maxHeight: pixelLimit(constraints.maxHeight),
        }
      : null;
    return this._window('set_size_constraints', { value });
  },
  setPosition(position) { return this._window('set_position', { value: positionArgument(position) }); },
  setCursorPosition(position) { return this._window('set_cursor_position', { value: positionArgument(position) }); },
  setCursorIcon(icon) { return this._window('set_cursor_icon', { value: icon }); },
  setIcon(icon) { return this._window('set_icon', { value: transformImage(icon) }); },
  setOverlayIcon(icon) { return this._window('set_overlay_icon', { value: icon ? transformImage(icon) : null }); },
  setBadgeCount(count) { return this._window('set_badge_count', { value: count ?? null }); },
  setProgressBar(state) { return this._window('set_progress_bar', { value: state }); },
  setTheme(theme) { return this._window('set_theme', { value: theme ?? null }); },
  setTitleBarStyle(style) { return this._window('set_title_bar_style', { value: style }); },
  setEffects(effects) { return this._window('set_effects', { value: effects ?? null }); },
  clearEffects() { return this._window('set_effects', { value: null }); },
  setBackgroundColor(color) { return this._window('set_background_color', { value: color ?? null }); },
  requestUserAttention(type) {
    const value =
      type === null || type === undefined
        ? null
        : { type: type === UserAttentionType.Critical || type === 'Critical' ? 'Critical' : 'Informational' };
    return this._window('request_user_attention', { value });
  },

  // Events of this window.
  onResized(handler) {
    return this.listen(WeftEvent.WINDOW_RESIZED, (event) => {
      event.payload = new PhysicalSize(event.payload);
      handler(event);
    });
  },
  onMoved(handler) {
    return this.listen(WeftEvent.WINDOW_MOVED, (event) => {
      event.payload = new PhysicalPosition(event.payload);
      handler(event);
    });
  },
  // The host keeps the window open while the page listens; the window is destroyed after the
  // handler unless the handler prevented it.
  onCloseRequested(handler) {
    return this.listen(WeftEvent.WINDOW_CLOSE_REQUESTED, async (event) => {
      const closeEvent = new CloseRequestedEvent(event);
      await handler(closeEvent);
      if (!closeEvent.isPreventDefault()) await this.destroy();
    });
  },
  async onFocusChanged(handler) {
    const unlistenFocus = await this.listen(WeftEvent.WINDOW_FOCUS, (event) => handler({ ...event, payload: true }));
    const unlistenBlur = await this.listen(WeftEvent.WINDOW_BLUR, (event) => handler({ ...event, payload: false }));
    return () => {
      unlistenFocus();
      unlistenBlur();
    };
  },
  onScaleChanged(handler) { return this.listen(WeftEvent.WINDOW_SCALE_FACTOR_CHANGED, handler); },
  onThemeChanged(handler) { return this.listen(WeftEvent.WINDOW_THEME_CHANGED, handler); },
  async onDragDropEvent(handler) {
    const position = (payload) => new PhysicalPosition(payload.position);
    const parts = await Promise.all([
      this.listen(WeftEvent.DRAG_ENTER, (e) => handler({ ...e, payload: { type: 'enter', paths: e.payload.paths, position: position(e.payload) } })),
      this.listen(WeftEvent.DRAG_OVER, (e) => handler({ ...e, payload: { type: 'over', position: position(e.payload) } })),
      this.listen(WeftEvent.DRAG_DROP, (e) => handler({ ...e, payload: { type: 'drop', paths: e.payload.paths, position: position(e.payload) } })),
      this.listen(WeftEvent.DRAG_LEAVE, (e) => handler({ ...e, payload: { type: 'leave' } })),
    ]);
    return () => parts.forEach((unlistenPart) => unlistenPart());
  },
};

export class Window extends EventSource {
  // Makes the window `label` through the window service (a window without a web view), unless
  // `options.skip` says that the object names an existing one.
  constructor(label, options = {}) {
    super(label, 'Window');
    if (!options || !options.skip) this._create('plugin:window|create', { options: creationOptions(label, options) });
  }

  static async getByLabel(label) {
    const labels = await invoke('plugin:window|get_all_windows');
    return labels.includes(label) ? new Window(label, { skip: true }) : null;
  }

  static getCurrent() {
    return getCurrentWindow();
  }

  static async getAll() {
    return getAllWindows();
  }

  static async getFocusedWindow() {
    for (const window of await getAllWindows()) if (await window.isFocused()) return window;
    return null;
  }
}
Object.assign(Window.prototype, windowMethods);

export function getCurrentWindow() {
  return new Window(currentLabels().window, { skip: true });
}

export async function getAllWindows() {
  const labels = await invoke('plugin:window|get_all_windows');
  return labels.map((label) => new Window(label, { skip: true }));
}

export async function currentMonitor() {
  return monitorFromJson(await invoke('plugin:window|current_monitor'));
}

export async function primaryMonitor() {
  return monitorFromJson(await invoke('plugin:window|primary_monitor'));
}

export async function monitorFromPoint(x, y) {
  return monitorFromJson(await invoke('plugin:window|monitor_from_point', { x, y }));
}

export async function availableMonitors() {
  return (await invoke('plugin:window|available_monitors')).map(monitorFromJson);
}

export async function cursorPosition() {
  return new PhysicalPosition(await invoke('plugin:window|cursor_position'));
}

export { LogicalPosition, LogicalSize, PhysicalPosition, PhysicalSize };
