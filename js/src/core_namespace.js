// The "core" namespace: the command-bridge primitives.
export {
  Channel,
  PluginListener,
  Resource,
  SERIALIZE_TO_IPC_FN,
  addPluginListener,
  convertFileSrc,
  invoke,
  isWeft,
  transformCallback,
} from './core.js';
