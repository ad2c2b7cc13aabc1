// Ending and restarting the program.
import { invoke } from '../core.js';

export const exit = (code = 0) => invoke('plugin:process|exit', { code });
export const relaunch = () => invoke('plugin:process|restart');
