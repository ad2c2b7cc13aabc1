// Images the host holds as resources.
import { Resource, invoke } from './core.js';

function bytesArgument(bytes) {
  if (bytes instanceof ArrayBuffer) return Array.from(new Uint8Array(bytes));
  if (ArrayBuffer.isView(bytes)) return Array.from(new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength));
  return Array.from(bytes);
}

export class Image extends Resource {
  static async new(rgba, width, height) {
    return new Image(await invoke('plugin:image|new', { rgba: bytesArgument(rgba), width, height }));
  }

  static async fromBytes(bytes) {
    return new Image(await invoke('plugin:image|from_bytes', { bytes: bytesArgument(bytes) }));
  }

  static async fromPath(path) {
    return new Image(await invoke('plugin:image|from_path', { path }));
  }

  async rgba() {
    return new Uint8Array(await invoke('plugin:image|rgba', { rid: this.rid }));
  }

  async size() {
    return invoke('plugin:image|size', { rid: this.rid });
  }
}

// The image argument form: a path, the bytes of an image file, an image's resource id, or
// {rgba, width, height}.
export function transformImage(image) {
  if (image === null || image === undefined) return null;
  if (typeof image === 'string' || typeof image === 'number') return image;
  if (image instanceof Image) return image.rid;
  if (image instanceof ArrayBuffer || ArrayBuffer.isView(image) || Array.isArray(image)) return bytesArgument(image);
  if (typeof image === 'object' && 'rgba' in image) return { rgba: bytesArgument(image.rgba), width: image.width, height: image.height };
  return image;
}
