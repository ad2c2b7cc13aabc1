// Opening URLs and files with their default programs (or the one named).
import { invoke } from '../core.js';

export const openUrl = (url, openWith) => invoke('plugin:opener|open_url', { url: String(url), with: openWith });
export const openPath = (path, openWith) => invoke('plugin:opener|open_path', { path, with: openWith });
export const revealItemInDir = (path) => invoke('plugin:opener|reveal_item_in_dir', { path });
