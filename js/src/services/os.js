// Facts about the operating system: the fixed ones from the OS facts global, the host name and
// the locale from the host.
import { invoke } from '../core.js';

const facts = () => window.__WEFT_OS_FACTS__;

export const eol = () => facts().eol;
export const platform = () => facts().platform;
export const family = () => facts().family;
export const version = () => facts().version;
export const type = () => facts().os_type;
export const arch = () => facts().arch;
export const exeExtension = () => facts().exe_extension;
export const hostname = () => invoke('plugin:os|hostname');
export const locale = () => invoke('plugin:os|locale');
