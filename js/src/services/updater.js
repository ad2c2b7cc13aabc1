// Checking for, downloading and installing updates of the program.
import { Channel, Resource, invoke } from '../core.js';

export class Update extends Resource {
  constructor(metadata) {
    super(metadata.rid);
    this.available = true;
    this.currentVersion = metadata.currentVersion;
    this.version = metadata.version;
    this.date = metadata.date;
    this.body = metadata.body;
    this.rawJson = metadata.rawJson;
  }

  async download(onEvent, options) {
    const channel = new Channel();
    if (onEvent) channel.onmessage = onEvent;
    await invoke('plugin:updater|download', { onEvent: channel, rid: this.rid, ...options });
  }

  async install() {
    await invoke('plugin:updater|install', { rid: this.rid });
  }

  async downloadAndInstall(onEvent, options) {
    const channel = new Channel();
    if (onEvent) channel.onmessage = onEvent;
    await invoke('plugin:updater|download_and_install', { onEvent: channel, rid: this.rid, ...options });
  }
}

export async function check(options) {
  const metadata = await invoke('plugin:updater|check', { ...options });
  return metadata ? new Update(metadata) : null;
}
