// Base directories and path texts, answered by the path service in this machine's path style.
import { invoke } from './core.js';

export const BaseDirectory = Object.freeze({
  Audio: 1,
  Cache: 2,
  Config: 3,
  Data: 4,
  LocalData: 5,
  Document: 6,
  Download: 7,
  Picture: 8,
  Public: 9,
  Video: 10,
  Resource: 11,
  Temp: 12,
  AppConfig: 13,
  AppData: 14,
  AppLocalData: 15,
  AppCache: 16,
  AppLog: 17,
  Desktop: 18,
  Executable: 19,
  Font: 20,
  Home: 21,
  Runtime: 22,
  Template: 23,
});

const directory = (number) => () => invoke('plugin:path|resolve_directory', { directory: number });

export const audioDir = directory(BaseDirectory.Audio);
export const cacheDir = directory(BaseDirectory.Cache);
export const configDir = directory(BaseDirectory.Config);
export const dataDir = directory(BaseDirectory.Data);
export const localDataDir = directory(BaseDirectory.LocalData);
export const documentDir = directory(BaseDirectory.Document);
export const downloadDir = directory(BaseDirectory.Download);
export const pictureDir = directory(BaseDirectory.Picture);
export const publicDir = directory(BaseDirectory.Public);
export const videoDir = directory(BaseDirectory.Video);
export const resourceDir = directory(BaseDirectory.Resource);
export const tempDir = directory(BaseDirectory.Temp);
export const appConfigDir = directory(BaseDirectory.AppConfig);
export const appDataDir = directory(BaseDirectory.AppData);
export const appLocalDataDir = directory(BaseDirectory.AppLocalData);
export const appCacheDir = directory(BaseDirectory.AppCache);
export const appLogDir = directory(BaseDirectory.AppLog);
export const desktopDir = directory(BaseDirectory.Desktop);
export const executableDir = directory(BaseDirectory.Executable);
export const fontDir = directory(BaseDirectory.Font);
export const homeDir = directory(BaseDirectory.Home);
export const runtimeDir = directory(BaseDirectory.Runtime);
export const templateDir = directory(BaseDirectory.Template);

export const resolveResource = (path) => invoke('plugin:path|resolve_directory', { directory: BaseDirectory.Resource, path });

// This platform's separator and list delimiter, as the path service's page script published them.
export const sep = () => window.__WEFT_INTERNALS__.plugins.path.sep;
export const delimiter = () => window.__WEFT_INTERNALS__.plugins.path.delimiter;

export const resolve = (...paths) => invoke('plugin:path|resolve', { paths });
export const normalize = (path) => invoke('plugin:path|normalize', { path });
export const join = (...paths) => invoke('plugin:path|join', { paths });
export const dirname = (path) => invoke('plugin:path|dirname', { path });
export const extname = (path) => invoke('plugin:path|extname', { path });
export const basename = (path, ext) => invoke('plugin:path|basename', { path, ext });
export const isAbsolute = (path) => invoke('plugin:path|is_absolute', { path });
