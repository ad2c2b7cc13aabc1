// Launch at login.
import { invoke } from '../core.js';

export const enable = () => invoke('plugin:autostart|enable');
export const disable = () => invoke('plugin:autostart|disable');
export const isEnabled = () => invoke('plugin:autostart|is_enabled');
