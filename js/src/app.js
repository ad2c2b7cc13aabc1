// The application: identity, versions, the default window icon and the theme.
import { invoke } from './core.js';
import { Image } from './image.js';

export const getName = () => invoke('plugin:app|name');
export const getVersion = () => invoke('plugin:app|version');
export const getIdentifier = () => invoke('plugin:app|identifier');
export const getWeftVersion = () => invoke('plugin:app|weft_version');

export async function defaultWindowIcon() {
  const rid = await invoke('plugin:app|default_window_icon');
  return rid === null || rid === undefined ? null : new Image(rid);
}

export const setTheme = (theme) => invoke('plugin:app|set_app_theme', { theme: theme ?? null });
export const show = () => invoke('plugin:app|app_show');
export const hide = () => invoke('plugin:app|app_hide');
export const setDockVisibility = (visible) => invoke('plugin:app|set_dock_visibility', { visible });
export const fetchDataStoreIdentifiers = () => invoke('plugin:app|fetch_data_store_identifiers');
export const removeDataStore = (uuid) => invoke('plugin:app|remove_data_store', { uuid });
