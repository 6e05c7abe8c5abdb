// Runs the WebAssembly build of sonvex on one file, off the page's main
// thread. The program sees a folder of its own holding the input; it
// writes the output there, and the report to its standard streams. This
// file gives it the WASI calls it makes, over that folder.
//
// Memory: the input is never copied whole. The program reads it in pieces
// straight from the chosen file (FileReaderSync on slices), so only the
// program's own copy of the data lives here. The output goes, as it is
// written, into Blobs of a few MiB that the browser keeps (and may page out)
// outside this worker; the result is one Blob made of them, handed to the
// page without a copy. The worker is ended after each file, which frees the
// program's memory.
//
// In:  { file (File), outName, wasm (WebAssembly.Module) }
// Out: { kind: 'progress', done, total }
//      { kind: 'done', status, report, output (Blob or null), layout, refusal }
//      { kind: 'failed', message }
//      report: [[stream (1 or 2), Uint8Array], ...] in the order written
//      layout: the output's format and a peak overview, or null
//      refusal: what kind of file was refused (see refusalOf), or null

'use strict';

const ERRNO = { SUCCESS: 0, BADF: 8, EXIST: 20, INVAL: 28, IO: 29, ISDIR: 31, NOENT: 44, NOSPC: 51, NOSYS: 52, NOTDIR: 54, SPIPE: 70 };
const FILETYPE = { CHARACTER_DEVICE: 2, DIRECTORY: 3, REGULAR_FILE: 4 };
const OFLAGS = { CREAT: 1, DIRECTORY: 2, EXCL: 4, TRUNC: 8 };
const ALL_RIGHTS = 0xffffffffffffffffn;
const ROOT_FD = 3;
const HEADER_BYTES = 44;
// Reads of the input and parts of the output are at most this large, so
// that no second copy of a large file is ever held at once.
const PIECE_BYTES = 8 << 20;
const COLUMNS = 1200;

class Exit {
  constructor(code) { this.code = code; }
}

// The input: the chosen file itself, read where it lies.
class InputFile {
  constructor(file, id) { this.file = file; this.size = file.size; this.id = id; }
  readInto(target, position) {
    const reader = new FileReaderSync();
    let done = 0;
    while (done < target.length && position + done < this.size) {
      const end = Math.min(position + done + Math.min(PIECE_BYTES, target.length - done), this.size);
      const piece = new Uint8Array(reader.readAsArrayBuffer(this.file.slice(position + done, end)));
      target.set(piece, done);
      done += piece.length;
    }
    return done;
  }
}

// An output, written from start to end: small writes gather in a buffer,
// everything else becomes Blob parts of at most PIECE_BYTES. Each byte
// also passes the picture's sampler.
class OutputFile {
  constructor(id, sampler) {
    this.id = id;
    this.size = 0;
    this.parts = [];
    this.gathered = new Uint8Array(64 << 10);
    this.gatheredBytes = 0;
    this.sampler = sampler;
  }
  flushGathered() {
    if (this.gatheredBytes > 0) {
      this.parts.push(new Blob([this.gathered.slice(0, this.gatheredBytes)]));
      this.gatheredBytes = 0;
    }
  }
  append(bytes) {
    this.sampler.see(bytes, this.size);
    if (this.gatheredBytes + bytes.length <= this.gathered.length) {
      this.gathered.set(bytes, this.gatheredBytes);
      this.gatheredBytes += bytes.length;
    } else {
      this.flushGathered();
      for (let at = 0; at < bytes.length; at += PIECE_BYTES) {
        this.parts.push(new Blob([bytes.subarray(at, Math.min(at + PIECE_BYTES, bytes.length))]));
      }
    }
    this.size += bytes.length;
  }
  truncate() {
    this.size = 0;
    this.parts = [];
    this.gatheredBytes = 0;
    this.sampler.reset();
  }
  blob() {
    this.flushGathered();
    return new Blob(this.parts, { type: 'audio/wav' });
  }
}

// The picture of a result: the smallest and largest sample of channel 0 in
// each of up to COLUMNS stretches, taken from the bytes as they are written
// (a long stretch is sampled, 2048 frames a column at most).
class PeakSampler {
  constructor() { this.reset(); }
  reset() {
    this.header = new Uint8Array(HEADER_BYTES);
    this.headerBytes = 0;
    this.format = null;
  }
  see(bytes, offset) {
    if (offset < HEADER_BYTES) {
      const take = bytes.subarray(0, Math.min(bytes.length, HEADER_BYTES - offset));
      this.header.set(take, offset);
      this.headerBytes = Math.max(this.headerBytes, offset + take.length);
      if (this.headerBytes === HEADER_BYTES) this.start();
    }
    if (!this.format) return;
    const f = this.format;
    const dataStart = Math.max(offset, HEADER_BYTES) - HEADER_BYTES;
    const dataEnd = offset + bytes.length - HEADER_BYTES;
    if (dataEnd <= dataStart) return;
    const firstFrame = Math.ceil(dataStart / f.frameBytes);
    const lastFrame = Math.min(f.frames, Math.floor((dataEnd - f.sampleBytes) / f.frameBytes) + 1);
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
    for (let column = Math.floor(firstFrame / f.perColumn); column < f.columns; column++) {
      const columnStart = column * f.perColumn;
      if (columnStart >= lastFrame) break;
      const from = Math.max(columnStart, columnStart + Math.ceil((firstFrame - columnStart) / f.step) * f.step);
      const to = Math.min(lastFrame, columnStart + f.perColumn);
      let low = f.peaks[column * 2];
      let high = f.peaks[column * 2 + 1];
      for (let frame = from; frame < to; frame += f.step) {
        const at = HEADER_BYTES + frame * f.frameBytes - offset;
        const s = f.sampleBytes === 1 ? (view.getUint8(at) - 128) / 128 : view.getInt16(at, true) / 32768;
        if (s < low) low = s;
        if (s > high) high = s;
      }
      f.peaks[column * 2] = low;
      f.peaks[column * 2 + 1] = high;
    }
  }
  start() {
    const v = new DataView(this.header.buffer);
    const channels = v.getUint16(22, true);
    const bits = v.getUint16(34, true);
    const sampleBytes = bits / 8;
    if (channels === 0 || (bits !== 8 && bits !== 16)) return;
    const frameBytes = channels * sampleBytes;
    const frames = Math.floor(v.getUint32(40, true) / frameBytes);
    const perColumn = Math.max(1, Math.ceil(frames / COLUMNS));
    const columns = Math.max(1, Math.ceil(frames / perColumn));
    const peaks = new Float32Array(columns * 2);
    for (let c = 0; c < columns; c++) {
      peaks[c * 2] = 1;
      peaks[c * 2 + 1] = -1;
    }
    this.format = {
      channels, bits, sampleBytes, frameBytes, frames, columns, perColumn, peaks,
      sampleRate: v.getUint32(24, true), step: Math.max(1, Math.floor(perColumn / 2048)),
    };
  }
  layout() {
    const f = this.format;
    if (!f) return null;
    for (let c = 0; c < f.columns; c++) {
      if (f.peaks[c * 2] > f.peaks[c * 2 + 1]) f.peaks[c * 2] = f.peaks[c * 2 + 1] = 0;
    }
    return { channels: f.channels, sampleRate: f.sampleRate, bits: f.bits, frames: f.frames, peaks: f.peaks };
  }
}

function run(wasm, args, input, outName, onProgress) {
  const sampler = new PeakSampler();
  const files = new Map([[input.name, new InputFile(input.file, 1)]]);
  let nextId = 2;
  const open = new Map([[ROOT_FD, { dir: true }]]);
  let nextFd = ROOT_FD + 1;
  const report = [];
  const total = input.file.size * 2;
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
          file = new OutputFile(nextId++, sampler);
          files.set(path, file);
        }
        if (oflags & OFLAGS.TRUNC) {
          if (!(file instanceof OutputFile)) return ERRNO.IO;  // the input is never written
          file.truncate();
        }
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
        if (!(file instanceof InputFile)) return ERRNO.BADF;
        try {
          for (const [buf, len] of iovecs(iovs, count)) {
            const got = file.readInto(bytesAt(buf, len), entry.position);
            entry.position += got;
            read += got;
            if (got < len) break;
          }
        } catch {
          return ERRNO.IO;  // the file went away or cannot be read any more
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
          report.push([fd, bytesAt(buf, len).slice()]);
          written += len;
        }
      } else {
        const entry = fileOf(fd);
        if (!entry) return ERRNO.BADF;
        const file = files.get(entry.name);
        if (!(file instanceof OutputFile)) return ERRNO.BADF;
        if (entry.append) entry.position = file.size;
        if (entry.position !== file.size) return ERRNO.SPIPE;  // written from start to end only
        try {
          for (const [buf, len] of iovecs(iovs, count)) {
            file.append(bytesAt(buf, len));
            entry.position += len;
            written += len;
          }
        } catch {
          return ERRNO.NOSPC;  // the browser would not keep more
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
  const out = files.get(outName);
  return {
    status, report,
    output: out instanceof OutputFile ? out.blob() : null,
    layout: out instanceof OutputFile ? sampler.layout() : null,
  };
}

// What kind of file the program refused, for the page's plain words: it
// has no bytes; it is no RIFF WAVE file; its format chunk names something
// other than 8- or 16-bit PCM (and what); or it is a PCM WAVE file cut
// short or damaged. The program's own texts say exactly what it found.
function refusalOf(file) {
  if (file.size === 0) return { kind: 'empty' };
  const reader = new FileReaderSync();
  const bytesAtOffset = (offset, count) =>
    new DataView(reader.readAsArrayBuffer(file.slice(offset, Math.min(file.size, offset + count))));
  const head = bytesAtOffset(0, 12);
  const tag = (v, at) => String.fromCharCode(v.getUint8(at), v.getUint8(at + 1), v.getUint8(at + 2), v.getUint8(at + 3));
  if (head.byteLength < 12 || tag(head, 0) !== 'RIFF' || tag(head, 8) !== 'WAVE') return { kind: 'notWave' };
  for (let at = 12, seen = 0; at + 8 <= file.size && seen < 10000; seen++) {
    const chunk = bytesAtOffset(at, 8 + 16);
    const size = chunk.getUint32(4, true);
    if (tag(chunk, 0) === 'fmt ') {
      if (chunk.byteLength < 8 + 16) return { kind: 'damaged' };
      const format = chunk.getUint16(8, true);  // the extensible form (FFFE) is refused whatever it holds
      const bits = chunk.getUint16(8 + 14, true);
      return format === 1 && (bits === 8 || bits === 16) ? { kind: 'damaged' } : { kind: 'format', format, bits };
    }
    at += 8 + size + (size & 1);
  }
  return { kind: 'damaged' };
}

self.onmessage = (event) => {
  const { file, outName, wasm } = event.data;
  let lastShown = 0;
  const onProgress = (done, total) => {
    const now = Date.now();
    if (now - lastShown > 100) {
      lastShown = now;
      self.postMessage({ kind: 'progress', done, total });
    }
  };
  try {
    const result = run(wasm, ['sonvex', file.name, outName], { name: file.name, file }, outName, onProgress);
    let refusal = null;
    if (result.status !== 0) {
      try {
        refusal = refusalOf(file);
      } catch {
        refusal = { kind: 'unreadable' };
      }
    }
    self.postMessage({
      kind: 'done', status: result.status, report: result.report, refusal,
      output: result.status === 0 ? result.output : null, layout: result.status === 0 ? result.layout : null,
    });
  } catch (error) {
    self.postMessage({ kind: 'failed', message: String(error && error.message ? error.message : error) });
  }
};
