// Native menus and their items, held by the host as resources; a chosen item's id comes back
// through the channel that was passed when the item was made.
import { Channel, Resource, invoke } from './core.js';
import { positionArgument } from './dpi.js';
import { transformImage } from './image.js';

export const NativeIcon = Object.freeze({
  Add: 'Add', Advanced: 'Advanced', Bluetooth: 'Bluetooth', Bookmarks: 'Bookmarks', Caution: 'Caution',
  ColorPanel: 'ColorPanel', ColumnView: 'ColumnView', Computer: 'Computer', EnterFullScreen: 'EnterFullScreen',
  Everyone: 'Everyone', ExitFullScreen: 'ExitFullScreen', FlowView: 'FlowView', Folder: 'Folder',
  FolderBurnable: 'FolderBurnable', FolderSmart: 'FolderSmart', FollowLinkFreestanding: 'FollowLinkFreestanding',
  FontPanel: 'FontPanel', GoLeft: 'GoLeft', GoRight: 'GoRight', Home: 'Home', IChatTheater: 'IChatTheater',
  IconView: 'IconView', Info: 'Info', InvalidDataFreestanding: 'InvalidDataFreestanding', LeftFacingTriangle: 'LeftFacingTriangle',
  ListView: 'ListView', LockLocked: 'LockLocked', LockUnlocked: 'LockUnlocked', MenuMixedState: 'MenuMixedState',
  MenuOnState: 'MenuOnState', MobileMe: 'MobileMe', MultipleDocuments: 'MultipleDocuments', Network: 'Network',
  Path: 'Path', PreferencesGeneral: 'PreferencesGeneral', QuickLook: 'QuickLook', RefreshFreestanding: 'RefreshFreestanding',
  Refresh: 'Refresh', Remove: 'Remove', RevealFreestanding: 'RevealFreestanding', RightFacingTriangle: 'RightFacingTriangle',
  Share: 'Share', Slideshow: 'Slideshow', SmartBadge: 'SmartBadge', StatusAvailable: 'StatusAvailable',
  StatusNone: 'StatusNone', StatusPartiallyAvailable: 'StatusPartiallyAvailable', StatusUnavailable: 'StatusUnavailable',
  StopProgressFreestanding: 'StopProgressFreestanding', StopProgress: 'StopProgress', TrashEmpty: 'TrashEmpty',
  TrashFull: 'TrashFull', User: 'User', UserAccounts: 'UserAccounts', UserGroup: 'UserGroup', UserGuest: 'UserGuest',
});

// The description of an item for the host: an existing item by [rid, kind], a new one by its
// fields, with its action as a channel.
function itemDescription(item) {
  if (item instanceof MenuItemBase) return [item.rid, item.kind];
  if (Array.isArray(item)) return item;
  const description = {};
  for (const [key, value] of Object.entries(item)) {
    if (key === 'action') continue;
    if (key === 'items') description.items = value.map(itemDescription);
    else if (key === 'icon') description.icon = typeof value === 'string' && value in NativeIcon ? value : transformImage(value);
    else description[key] = value;
  }
  if ('item' in item && typeof item.item === 'object' && item.item !== null && 'About' in item.item) {
    const about = { ...item.item.About };
    if (about.icon !== undefined) about.icon = transformImage(about.icon);
    description.item = { About: about };
  }
  if (typeof item.action === 'function') description.handler = new Channel((id) => item.action(id));
  return description;
}

async function newItem(kind, options) {
  const handler = new Channel();
  let description;
  if (options) {
    const { action, ...rest } = options;
    if (typeof action === 'function') handler.onmessage = action;
    description = itemDescription(rest);
  }
  return invoke('plugin:menu|new', { kind, options: description, handler });
}

const itemClasses = {};

// An item as the host described it: [rid, id, kind].
function itemFromDescription([rid, id, kind]) {
  const Kind = itemClasses[kind];
  return Kind ? new Kind(rid, id) : null;
}

export class MenuItemBase extends Resource {
  #id;
  #kind;

  constructor(rid, id, kind) {
    super(rid);
    this.#id = id;
    this.#kind = kind;
  }

  get id() {
    return this.#id;
  }

  get kind() {
    return this.#kind;
  }

  _menu(command, extra) {
    return invoke('plugin:menu|' + command, { rid: this.rid, kind: this.kind, ...extra });
  }
}

class TextItem extends MenuItemBase {
  text() { return this._menu('text'); }
  setText(text) { return this._menu('set_text', { text }); }
}

class EnabledTextItem extends TextItem {
  isEnabled() { return this._menu('is_enabled'); }
  setEnabled(enabled) { return this._menu('set_enabled', { enabled }); }
}

class AcceleratedItem extends EnabledTextItem {
  setAccelerator(accelerator) { return this._menu('set_accelerator', { accelerator: accelerator ?? null }); }
}

export class MenuItem extends AcceleratedItem {
  constructor(rid, id) {
    super(rid, id, 'MenuItem');
  }

  static async new(options) {
    const [rid, id] = await newItem('MenuItem', options);
    return new MenuItem(rid, id);
  }
}

export class CheckMenuItem extends AcceleratedItem {
  constructor(rid, id) {
    super(rid, id, 'Check');
  }

  static async new(options) {
    const [rid, id] = await newItem('Check', options);
    return new CheckMenuItem(rid, id);
  }

  isChecked() { return invoke('plugin:menu|is_checked', { rid: this.rid }); }
  setChecked(checked) { return invoke('plugin:menu|set_checked', { rid: this.rid, checked }); }
}

export class IconMenuItem extends AcceleratedItem {
  constructor(rid, id) {
    super(rid, id, 'Icon');
  }

  static async new(options) {
    const [rid, id] = await newItem('Icon', options);
    return new IconMenuItem(rid, id);
  }

  setIcon(icon) {
    const value = typeof icon === 'string' && icon in NativeIcon ? icon : transformImage(icon);
    return invoke('plugin:menu|set_icon', { rid: this.rid, icon: value });
  }
}

export class PredefinedMenuItem extends TextItem {
  constructor(rid, id) {
    super(rid, id, 'Predefined');
  }

  static async new(options) {
    const [rid, id] = await newItem('Predefined', options);
    return new PredefinedMenuItem(rid, id);
  }
}

// What menus and submenus share: their items.
class ItemContainer extends MenuItemBase {
  append(items) { return this._menu('append', { items: [items].flat().map(itemDescription) }); }
  prepend(items) { return this._menu('prepend', { items: [items].flat().map(itemDescription) }); }
  insert(items, position) { return this._menu('insert', { items: [items].flat().map(itemDescription), position }); }
  remove(item) { return this._menu('remove', { item: [item.rid, item.kind] }); }
  async removeAt(position) {
    const item = await this._menu('remove_at', { position });
    return item ? itemFromDescription(item) : null;
  }
  async items() { return (await this._menu('items')).map(itemFromDescription); }
  async get(id) {
    const item = await this._menu('get', { id });
    return item ? itemFromDescription(item) : null;
  }
  popup(at, window) {
    return this._menu('popup', {
      window: window ? (typeof window === 'string' ? window : window.label) : null,
      at: at ? positionArgument(at) : null,
    });
  }
  async setAsWindowMenu(window) {
    const replaced = await invoke('plugin:menu|set_as_window_menu', {
      rid: this.rid,
      window: window ? (typeof window === 'string' ? window : window.label) : null,
    });
    return replaced ? new Menu(replaced[0], replaced[1]) : null;
  }
}

export class Menu extends ItemContainer {
  constructor(rid, id) {
    super(rid, id, 'Menu');
  }

  static async new(options) {
    const [rid, id] = await newItem('Menu', options);
    return new Menu(rid, id);
  }

  static async default() {
    const [rid, id] = await invoke('plugin:menu|create_default');
    return new Menu(rid, id);
  }

  async setAsAppMenu() {
    const replaced = await invoke('plugin:menu|set_as_app_menu', { rid: this.rid });
    return replaced ? new Menu(replaced[0], replaced[1]) : null;
  }
}

export class Submenu extends ItemContainer {
  constructor(rid, id) {
    super(rid, id, 'Submenu');
  }

  static async new(options) {
    const [rid, id] = await newItem('Submenu', options);
    return new Submenu(rid, id);
  }

  text() { return this._menu('text'); }
  setText(text) { return this._menu('set_text', { text }); }
  isEnabled() { return this._menu('is_enabled'); }
  setEnabled(enabled) { return this._menu('set_enabled', { enabled }); }
  setAsWindowsMenuForNSApp() { return invoke('plugin:menu|set_as_windows_menu_for_nsapp', { rid: this.rid }); }
  setAsHelpMenuForNSApp() { return invoke('plugin:menu|set_as_help_menu_for_nsapp', { rid: this.rid }); }
}

Object.assign(itemClasses, {
  MenuItem,
  Check: CheckMenuItem,
  Icon: IconMenuItem,
  Predefined: PredefinedMenuItem,
  Submenu,
  Menu,
});
