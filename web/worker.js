// Runs the WebAssembly build of sonvex on one file, off the page's main
// thread. The program sees a folder of its own in memory holding the input;
// it writes the output there, and the report to its standard streams. This
// file gives it the WASI calls it makes, over that folder.
//
// In:  { name, outName, bytes (ArrayBuffer), wasm (WebAssembly.Module) }
// Out: { kind: 'progress', done, total }
//      { kind: 'done', status, report, output, layout }
//      report: [[stream (1 or 2), Uint8Array], ...] in the order written
//      layout: the output's format and a peak overview, or null

'use strict';

const ERRNO = { SUCCESS: 0, BADF: 8, EXIST: 20, INVAL: 28, ISDIR: 31, NOENT: 44, NOSYS: 52, NOTDIR: 54 };
const FILETYPE = { CHARACTER_DEVICE: 2, DIRECTORY: 3, REGULAR_FILE: 4 };
const OFLAGS = { CREAT: 1, DIRECTORY: 2, EXCL: 4, TRUNC: 8 };
const ALL_RIGHTS = 0xffffffffffffffffn;
const ROOT_FD = 3;

class Exit {
  constructor(code) { this.code = code; }
}

// A file of the in-memory folder: its bytes and how many of them count.
class MemoryFile {
  constructor(bytes, id) { this.bytes = bytes; this.size = bytes.length; this.id = id; }
  reserve(size) {
    if (size <= this.bytes.length) return;
    const grown = new Uint8Array(Math.max(size, Math.min(this.bytes.length * 2, size + (64 << 20))));
    grown.set(this.bytes.subarray(0, this.size));
    this.bytes = grown;
  }
}

function run(wasm, args, input, onProgress) {
  const files = new Map([[input.name, new MemoryFile(input.bytes, 1)]]);
  let nextId = 2;
  const open = new Map([[ROOT_FD, { dir: true }]]);
  let nextFd = ROOT_FD + 1;
  const report = [];
  const total = input.bytes.length * 2;
  let moved = 0;
  let memory;

  const view = () => new DataView(memory.buffer);
  const bytesAt = (ptr, len) => new Uint8Array(memory.buffer, ptr, len);
  const text = (ptr, len) => new TextDecoder().decode(bytesAt(ptr, len).slice());
  // Names are relative to the one preopened folder, "/".
  const pathOf = (ptr, len) => text(ptr, len).replace(/^\/+/, '').replace(/^\.\/+/, '');
  const encodedArgs = args.map((arg) => new TextEncoder().encode(arg + '\0'));
  const progress = (count) => { moved += count; onProgress(Math.min(moved, total), total); };

  const fileStat = (ptr, file) => {
    const v = view();
    v.setBigUint64(ptr, 1n, true);
    v.setBigUint64(ptr + 8, BigInt(file ? file.id : 0), true);
    v.setUint8(ptr + 16, file ? FILETYPE.REGULAR_FILE : FILETYPE.DIRECTORY);
    v.setBigUint64(ptr + 24, 1n, true);
    v.setBigUint64(ptr + 32, BigInt(file ? file.size : 0), true);
    for (const at of [40, 48, 56]) v.setBigUint64(ptr + at, 0n, true);
  };
  const fileOf = (fd) => {
    const entry = open.get(fd);
    return entry && !entry.dir ? entry : null;
  };
  const iovecs = (iovs, count) => {
    const v = view();
    const list = [];
    for (let i = 0; i < count; i++) list.push([v.getUint32(iovs + i * 8, true), v.getUint32(iovs + i * 8 + 4, true)]);
    return list;
  };

  const wasi = {
    args_sizes_get(countPtr, sizePtr) {
      view().setUint32(countPtr, encodedArgs.length, true);
      view().setUint32(sizePtr, encodedArgs.reduce((sum, arg) => sum + arg.length, 0), true);
      return ERRNO.SUCCESS;
    },
    args_get(argvPtr, bufPtr) {
      let at = bufPtr;
      encodedArgs.forEach((arg, i) => {
        view().setUint32(argvPtr + i * 4, at, true);
        bytesAt(at, arg.length).set(arg);
        at += arg.length;
      });
      return ERRNO.SUCCESS;
    },
    environ_sizes_get(countPtr, sizePtr) {
      view().setUint32(countPtr, 0, true);
      view().setUint32(sizePtr, 0, true);
      return ERRNO.SUCCESS;
    },
    environ_get() { return ERRNO.SUCCESS; },
    fd_prestat_get(fd, ptr) {
      if (fd !== ROOT_FD) return ERRNO.BADF;
      view().setUint8(ptr, 0);
      view().setUint32(ptr + 4, 1, true);
      return ERRNO.SUCCESS;
    },
    fd_prestat_dir_name(fd, ptr, len) {
      if (fd !== ROOT_FD || len < 1) return ERRNO.BADF;
      bytesAt(ptr, 1)[0] = 0x2f;  // "/"
      return ERRNO.SUCCESS;
    },
    fd_fdstat_get(fd, ptr) {
      const entry = open.get(fd);
      if (fd > 2 && !entry) return ERRNO.BADF;
      const type = fd <= 2 ? FILETYPE.CHARACTER_DEVICE : entry.dir ? FILETYPE.DIRECTORY : FILETYPE.REGULAR_FILE;
      const v = view();
      v.setUint8(ptr, type);
      v.setUint16(ptr + 2, 0, true);
      v.setBigUint64(ptr + 8, ALL_RIGHTS, true);
      v.setBigUint64(ptr + 16, ALL_RIGHTS, true);
      return ERRNO.SUCCESS;
    },
    fd_fdstat_set_flags() { return ERRNO.SUCCESS; },
    fd_filestat_get(fd, ptr) {
      if (fd <= 2) {
        fileStat(ptr, null);
        view().setUint8(ptr + 16, FILETYPE.CHARACTER_DEVICE);
        return ERRNO.SUCCESS;
      }
      const entry = open.get(fd);
      if (!entry) return ERRNO.BADF;
      fileStat(ptr, entry.dir ? null : files.get(entry.name));
      return ERRNO.SUCCESS;
    },
    path_filestat_get(fd, flags, pathPtr, pathLen, ptr) {
      const path = pathOf(pathPtr, pathLen);
      if (path === '' || path === '.') {
        fileStat(ptr, null);
        return ERRNO.SUCCESS;
      }
      const file = files.get(path);
      if (!file) return ERRNO.NOENT;
      fileStat(ptr, file);
      return ERRNO.SUCCESS;
    },
    path_open(dirFd, dirFlags, pathPtr, pathLen, oflags, rightsBase, rightsInheriting, fdFlags, fdPtr) {
      const path = pathOf(pathPtr, pathLen);
      if (path === '' || path === '.') {
        open.set(nextFd, { dir: true });
      } else {
        let file = files.get(path);
        if (file && (oflags & OFLAGS.EXCL)) return ERRNO.EXIST;
        if (!file && !(oflags & OFLAGS.CREAT)) return ERRNO.NOENT;
        if (oflags & OFLAGS.DIRECTORY) return ERRNO.NOTDIR;
        if (!file) {
          file = new MemoryFile(new Uint8Array(0), nextId++);
          files.set(path, file);
        }
        if (oflags & OFLAGS.TRUNC) file.size = 0;
        open.set(nextFd, { name: path, position: 0, append: (fdFlags & 1) !== 0 });
      }
      view().setUint32(fdPtr, nextFd, true);
      nextFd++;
      return ERRNO.SUCCESS;
    },
    fd_read(fd, iovs, count, readPtr) {
      const entry = fileOf(fd);
      let read = 0;
      if (entry) {
        const file = files.get(entry.name);
        for (const [buf, len] of iovecs(iovs, count)) {
          const chunk = file.bytes.subarray(entry.position, Math.min(entry.position + len, file.size));
          bytesAt(buf, chunk.length).set(chunk);
          entry.position += chunk.length;
          read += chunk.length;
          if (chunk.length < len) break;
        }
        progress(read);
      } else if (fd !== 0) {
        return ERRNO.BADF;
      }
      view().setUint32(readPtr, read, true);
      return ERRNO.SUCCESS;
    },
    fd_write(fd, iovs, count, writtenPtr) {
      let written = 0;
      if (fd === 1 || fd === 2) {
        for (const [buf, len] of iovecs(iovs, count)) {
          const chunk = bytesAt(buf, len).slice();
          report.push([fd, chunk]);
          written += len;
        }
      } else {
        const entry = fileOf(fd);
        if (!entry) return ERRNO.BADF;
        const file = files.get(entry.name);
        if (entry.append) entry.position = file.size;
        for (const [buf, len] of iovecs(iovs, count)) {
          file.reserve(entry.position + len);
          file.bytes.set(bytesAt(buf, len), entry.position);
          entry.position += len;
          file.size = Math.max(file.size, entry.position);
          written += len;
        }
        progress(written);
      }
      view().setUint32(writtenPtr, written, true);
      return ERRNO.SUCCESS;
    },
    fd_seek(fd, offset, whence, newPtr) {
      const entry = fileOf(fd);
      if (!entry) return ERRNO.BADF;
      const base = whence === 0 ? 0 : whence === 1 ? entry.position : files.get(entry.name).size;
      const target = base + Number(offset);
      if (target < 0) return ERRNO.INVAL;
      entry.position = target;
      view().setBigUint64(newPtr, BigInt(target), true);
      return ERRNO.SUCCESS;
    },
    fd_sync(fd) { return open.has(fd) ? ERRNO.SUCCESS : ERRNO.BADF; },
    fd_close(fd) {
      if (!open.delete(fd)) return ERRNO.BADF;
      return ERRNO.SUCCESS;
    },
    path_rename(fd, oldPtr, oldLen, newFd, newPtr, newLen) {
      const from = pathOf(oldPtr, oldLen);
      const to = pathOf(newPtr, newLen);
      const file = files.get(from);
      if (!file) return ERRNO.NOENT;
      files.delete(from);
      files.set(to, file);
      for (const entry of open.values()) if (entry.name === from) entry.name = to;
      return ERRNO.SUCCESS;
    },
    path_unlink_file(fd, pathPtr, pathLen) {
      return files.delete(pathOf(pathPtr, pathLen)) ? ERRNO.SUCCESS : ERRNO.NOENT;
    },
    path_remove_directory() { return ERRNO.NOSYS; },
    random_get(ptr, len) {
      for (let at = 0; at < len; at += 65536) crypto.getRandomValues(bytesAt(ptr + at, Math.min(65536, len - at)));
      return ERRNO.SUCCESS;
    },
    proc_exit(code) { throw new Exit(code); },
  };

  const instance = new WebAssembly.Instance(wasm, { wasi_snapshot_preview1: wasi });
  memory = instance.exports.memory;
  let status = 0;
  try {
    instance.exports._start();
  } catch (error) {
    if (!(error instanceof Exit)) throw error;
    status = error.code & 0xff;  // as a shell sees it: -1 is 255
  }
  const out = files.get(input.outName);
  return { status, report, output: out ? out.bytes.slice(0, out.size) : null };
}

// The format of a converted file (its fresh 44-byte header) and, for the
// picture, the smallest and largest sample of channel 0 in each of
// each of up to 1200 stretches.
function layoutOf(output) {
  if (!output || output.length < 44) return null;
  const v = new DataView(output.buffer, output.byteOffset, output.length);
  const channels = v.getUint16(22, true);
  const sampleRate = v.getUint32(24, true);
  const bits = v.getUint16(34, true);
  const frameBytes = channels * (bits / 8);
  const frames = Math.floor((output.length - 44) / frameBytes);
  const columns = Math.max(1, Math.min(1200, frames));
  const peaks = new Float32Array(columns * 2);
  const perColumn = Math.max(1, Math.ceil(frames / columns));
  const step = Math.max(1, Math.floor(perColumn / 2048));  // enough samples for a picture of a long file
  for (let c = 0; c < columns; c++) {
    let low = 1;
    let high = -1;
    const end = Math.min(frames, (c + 1) * perColumn);
    for (let f = c * perColumn; f < end; f += step) {
      const at = 44 + f * frameBytes;
      const s = bits === 8 ? (output[at] - 128) / 128 : v.getInt16(at, true) / 32768;
      if (s < low) low = s;
      if (s > high) high = s;
    }
    peaks[c * 2] = low <= high ? low : 0;
    peaks[c * 2 + 1] = low <= high ? high : 0;
  }
  return { channels, sampleRate, bits, frames, peaks };
}

self.onmessage = (event) => {
  const { name, outName, bytes, wasm } = event.data;
  let lastShown = 0;
  const onProgress = (done, total) => {
    const now = Date.now();
    if (now - lastShown > 100) {
      lastShown = now;
      self.postMessage({ kind: 'progress', done, total });
    }
  };
  try {
    const result = run(wasm, ['sonvex', name, outName], { name, outName, bytes: new Uint8Array(bytes) }, onProgress);
    const layout = result.status === 0 ? layoutOf(result.output) : null;
    const transfer = result.output ? [result.output.buffer] : [];
    self.postMessage({ kind: 'done', ...result, layout }, transfer);
  } catch (error) {
    self.postMessage({ kind: 'failed', message: String(error && error.message ? error.message : error) });
  }
};
