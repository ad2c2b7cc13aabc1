// Files and folders within the scopes the host grants.
import { Channel, Resource, invoke } from '../core.js';
import { BaseDirectory } from '../path.js';

export { BaseDirectory };

export const SeekMode = Object.freeze({ Start: 0, Current: 1, End: 2 });

function pathArgument(path) {
  return path instanceof URL ? path.toString() : path;
}

function fileInfo(info) {
  return {
    isFile: info.isFile,
    isDirectory: info.isDirectory,
    isSymlink: info.isSymlink,
    size: info.size,
    mtime: info.mtime !== null ? new Date(info.mtime) : null,
    atime: info.atime !== null ? new Date(info.atime) : null,
    birthtime: info.birthtime !== null ? new Date(info.birthtime) : null,
    readonly: info.readonly,
    fileAttributes: info.fileAttribues,
    dev: info.dev,
    ino: info.ino,
    mode: info.mode,
    nlink: info.nlink,
    uid: info.uid,
    gid: info.gid,
    rdev: info.rdev,
    blksize: info.blksize,
    blocks: info.blocks,
  };
}

function bytesOf(data) {
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return Uint8Array.from(data);
}

export class FileHandle extends Resource {
  // Reads up to buffer.byteLength bytes into `buffer`; the number read, or null at the end.
  async read(buffer) {
    if (buffer.byteLength === 0) return 0;
    const answer = new Uint8Array(await invoke('plugin:fs|read', { rid: this.rid, len: buffer.byteLength }));
    const count = Number(new DataView(answer.buffer, answer.byteLength - 8).getBigUint64(0, false));
    bytesOf(buffer).set(answer.subarray(0, count));
    return count === 0 ? null : count;
  }

  seek(offset, whence) { return invoke('plugin:fs|seek', { rid: this.rid, offset, whence }); }
  async stat() { return fileInfo(await invoke('plugin:fs|fstat', { rid: this.rid })); }
  truncate(len) { return invoke('plugin:fs|ftruncate', { rid: this.rid, len }); }
  write(data) { return invoke('plugin:fs|write', { rid: this.rid, data: Array.from(bytesOf(data)) }); }
}

export async function create(path, options) {
  return new FileHandle(await invoke('plugin:fs|create', { path: pathArgument(path), options }));
}

export async function open(path, options) {
  return new FileHandle(await invoke('plugin:fs|open', { path: pathArgument(path), options }));
}

export async function copyFile(fromPath, toPath, options) {
  await invoke('plugin:fs|copy_file', { fromPath: pathArgument(fromPath), toPath: pathArgument(toPath), options });
}

export async function mkdir(path, options) {
  await invoke('plugin:fs|mkdir', { path: pathArgument(path), options });
}

export async function readDir(path, options) {
  return invoke('plugin:fs|read_dir', { path: pathArgument(path), options });
}

export async function readFile(path, options) {
  return new Uint8Array(await invoke('plugin:fs|read_file', { path: pathArgument(path), options }));
}

export async function readTextFile(path, options) {
  const bytes = await invoke('plugin:fs|read_text_file', { path: pathArgument(path), options });
  return new TextDecoder().decode(bytes);
}

// The file's lines, read one at a time as the iteration asks for them.
export async function readTextFileLines(path, options) {
  const rid = await invoke('plugin:fs|read_text_file_lines', { path: pathArgument(path), options });
  const decoder = new TextDecoder();
  let done = false;
  return {
    rid,
    async next() {
      if (done) return { value: null, done: true };
      const bytes = new Uint8Array(await invoke('plugin:fs|read_text_file_lines_next', { rid }));
      if (bytes.length === 0 || bytes[bytes.length - 1] === 1) {
        done = true;
        return { value: null, done: true };
      }
      return { value: decoder.decode(bytes.subarray(0, bytes.length - 1)), done: false };
    },
    [Symbol.asyncIterator]() {
      return this;
    },
  };
}

export async function remove(path, options) {
  await invoke('plugin:fs|remove', { path: pathArgument(path), options });
}

export async function rename(oldPath, newPath, options) {
  await invoke('plugin:fs|rename', { oldPath: pathArgument(oldPath), newPath: pathArgument(newPath), options });
}

export async function stat(path, options) {
  return fileInfo(await invoke('plugin:fs|stat', { path: pathArgument(path), options }));
}

export async function lstat(path, options) {
  return fileInfo(await invoke('plugin:fs|lstat', { path: pathArgument(path), options }));
}

export async function truncate(path, len, options) {
  await invoke('plugin:fs|truncate', { path: pathArgument(path), len, options });
}

export async function exists(path, options) {
  return invoke('plugin:fs|exists', { path: pathArgument(path), options });
}

export async function size(path, options) {
  return invoke('plugin:fs|size', { path: pathArgument(path), options });
}

// The whole file in one request: the bytes as the body, the path and options as headers.
async function writeBody(command, path, bytes, options) {
  await invoke(command, bytes, {
    headers: { path: encodeURIComponent(pathArgument(path)), options: JSON.stringify(options ?? {}) },
  });
}

async function streamBytes(stream) {
  const parts = [];
  let length = 0;
  const reader = stream.getReader();
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    const part = bytesOf(value);
    parts.push(part);
    length += part.length;
  }
  const bytes = new Uint8Array(length);
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes;
}

export async function writeFile(path, data, options) {
  const bytes = typeof ReadableStream !== 'undefined' && data instanceof ReadableStream ? await streamBytes(data) : bytesOf(data);
  await writeBody('plugin:fs|write_file', path, bytes, options);
}

export async function writeTextFile(path, data, options) {
  await writeBody('plugin:fs|write_text_file', path, new TextEncoder().encode(data), options);
}

async function watchPaths(paths, cb, options, delayMs) {
  const onEvent = new Channel(cb);
  const { recursive, baseDir } = options || {};
  const rid = await invoke('plugin:fs|watch', {
    paths: [paths].flat().map(pathArgument),
    options: { recursive, baseDir, delayMs },
    onEvent,
  });
  return () => invoke('plugin:fs|unwatch', { rid });
}

// Calls `cb` with batches of changes below `paths`, at most every delayMs (default 2000).
export async function watch(paths, cb, options) {
  return watchPaths(paths, cb, options, (options && options.delayMs) ?? 2000);
}

// Calls `cb` with every change below `paths` as it happens.
export async function watchImmediate(paths, cb, options) {
  return watchPaths(paths, cb, options, undefined);
}
