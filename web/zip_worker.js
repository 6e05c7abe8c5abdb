// Puts finished results into one ZIP archive (stored, not compressed:
// scrambled sound does not compress), off the page's main thread, with
// fflate's streaming writer. Each result is read in pieces and the archive
// is built as Blob parts, so no result is ever held twice in memory.
//
// In:  { entries: [{ name, blob }, ...] }
// Out: { kind: 'progress', done, total }
//      { kind: 'done', archive (Blob) }
//      { kind: 'failed', message }

'use strict';

const PIECE_BYTES = 8 << 20;

self.onmessage = (event) => {
  const { entries } = event.data;
  const total = entries.reduce((sum, e) => sum + e.blob.size, 0);
  let done = 0;
  let lastShown = 0;
  const parts = [];
  let failure = null;
  try {
    const zip = new fflate.Zip((error, chunk) => {
      if (error) failure = error;
      else parts.push(new Blob([chunk]));
    });
    const reader = new FileReaderSync();
    for (const { name, blob } of entries) {
      const entry = new fflate.ZipPassThrough(name);
      zip.add(entry);
      if (blob.size === 0) entry.push(new Uint8Array(0), true);
      for (let at = 0; at < blob.size; at += PIECE_BYTES) {
        const end = Math.min(blob.size, at + PIECE_BYTES);
        entry.push(new Uint8Array(reader.readAsArrayBuffer(blob.slice(at, end))), end === blob.size);
        done += end - at;
        if (Date.now() - lastShown > 100) {
          lastShown = Date.now();
          self.postMessage({ kind: 'progress', done, total });
        }
      }
    }
    zip.end();
    if (failure) throw failure;
    self.postMessage({ kind: 'done', archive: new Blob(parts, { type: 'application/zip' }) });
  } catch (error) {
    self.postMessage({ kind: 'failed', message: String(error && error.message ? error.message : error) });
  }
};
