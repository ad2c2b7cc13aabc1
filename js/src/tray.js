// Icons in the notification area; mouse activity on an icon comes back through its channel.
import { Channel, Resource, invoke } from './core.js';
import { PhysicalPosition, PhysicalSize } from './dpi.js';
import { transformImage } from './image.js';

function menuArgument(menu) {
  return menu ? [menu.rid, menu.kind] : null;
}

// A tray event with its position and rectangle as pixel objects.
function trayEvent(event) {
  const out = { ...event };
  if (event.position) out.position = new PhysicalPosition(event.position);
  if (event.rect) {
    const position = event.rect.position && (event.rect.position.Physical || event.rect.position);
    const size = event.rect.size && (event.rect.size.Physical || event.rect.size);
    out.rect = { position: new PhysicalPosition(position), size: new PhysicalSize(size) };
  }
  return out;
}

export class TrayIcon extends Resource {
  constructor(rid, id) {
    super(rid);
    this.id = id;
  }

  static async getById(id) {
    const rid = await invoke('plugin:tray|get_by_id', { id });
    return rid === null || rid === undefined ? null : new TrayIcon(rid, id);
  }

  static async removeById(id) {
    return invoke('plugin:tray|remove_by_id', { id });
  }

  static async new(options = {}) {
    const { action, menu, icon, ...rest } = options;
    const handler = new Channel();
    if (typeof action === 'function') handler.onmessage = (event) => action(trayEvent(event));
    const trayOptions = { ...rest };
    if (menu) trayOptions.menu = menuArgument(menu);
    if (icon) trayOptions.icon = transformImage(icon);
    const [rid, id] = await invoke('plugin:tray|new', { options: trayOptions, handler });
    return new TrayIcon(rid, id);
  }

  setIcon(icon) { return invoke('plugin:tray|set_icon', { rid: this.rid, icon: icon ? transformImage(icon) : null }); }
  setMenu(menu) { return invoke('plugin:tray|set_menu', { rid: this.rid, menu: menuArgument(menu) }); }
  setTooltip(tooltip) { return invoke('plugin:tray|set_tooltip', { rid: this.rid, tooltip: tooltip ?? null }); }
  setTitle(title) { return invoke('plugin:tray|set_title', { rid: this.rid, title: title ?? null }); }
  setVisible(visible) { return invoke('plugin:tray|set_visible', { rid: this.rid, visible }); }
  setTempDirPath(path) { return invoke('plugin:tray|set_temp_dir_path', { rid: this.rid, path: path ?? null }); }
  setIconAsTemplate(asTemplate) { return invoke('plugin:tray|set_icon_as_template', { rid: this.rid, asTemplate }); }
  setShowMenuOnLeftClick(onLeft) { return invoke('plugin:tray|set_show_menu_on_left_click', { rid: this.rid, onLeft }); }
  setMenuOnLeftClick(onLeft) { return this.setShowMenuOnLeftClick(onLeft); }
}
