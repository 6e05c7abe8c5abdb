// Benchmark of the browser page: for WAVE files of 100 MB and 500 MB (and
// any other sizes given), the time from choosing the file to a finished
// card against the native program's time for the same file, the peak
// memory of all the browser's processes while converting (proportional set
// size, so shared pages count once), the longest task on the page's main
// thread (the browser reports tasks over 50 ms), and what stays in memory
// after the results are cleared and a garbage collection has run. Runs Debian's Chromium through
// playwright-core (npm ci --prefix tests/web).
//
//   node bench/page.mjs [PAGE.html [NATIVE_SONVEX [MB...]]]
//
// PAGE.html defaults to build/wasi/web/index.html, NATIVE_SONVEX to
// build/default/sonvex; BENCH_DIR (default build) takes the input files
// and the native program's output (removed at the end): on a slow disk,
// /dev/shm keeps the disk out of the native figures. RUNS (default 3) runs per size; the
// figures are medians, with the smallest and largest in brackets.
import { spawnSync } from 'node:child_process';
import { closeSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, writeSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

import { header } from '../tests/web/wav.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const [pagePath = path.join(root, 'build/wasi/web/index.html'), nativeGiven = path.join(root, 'build/default/sonvex'), ...sizes] =
  process.argv.slice(2);
const megabytes = sizes.length ? sizes.map(Number) : [100, 500];
const runs = Number(process.env.RUNS || 3);
const { chromium } = createRequire(path.join(root, 'tests/web/package.json'))('playwright-core');

// Every process below this one: the browser and all of its helpers.
function descendants() {
  const parent = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parent.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone meanwhile */ }
  }
  const found = [];
  const frontier = [process.pid];
  while (frontier.length) {
    const pid = frontier.pop();
    for (const [child, ppid] of parent) {
      if (ppid === pid) {
        found.push(child);
        frontier.push(child);
      }
    }
  }
  return found;
}

function browserBytes() {
  let total = 0;
  for (const pid of descendants()) {
    try {
      const pss = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (pss) total += Number(pss[1]) * 1024;
    } catch { /* gone meanwhile */ }
  }
  return total;
}

// A 16-bit stereo file of `bytes` bytes, written in pieces.
function makeWav(file, bytes) {
  const dataBytes = bytes - 44;
  const piece = Buffer.alloc(8 << 20);
  for (let i = 0; i < piece.length; i += 2) piece.writeInt16LE(Math.round(20000 * Math.sin(i / 40)), i);
  const fd = openSync(file, 'w');
  writeSync(fd, header(1, 2, 44100, 16, dataBytes));
  for (let left = dataBytes; left > 0; left -= piece.length) writeSync(fd, piece, 0, Math.min(left, piece.length));
  closeSync(fd);
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const spread = (list, show) => `${show(median(list))} [${show(Math.min(...list))}–${show(Math.max(...list))}]`;
const mb = (bytes) => `${(bytes / 1e6).toFixed(0)} MB`;
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;

const work = mkdtempSync(path.join(path.resolve(root, process.env.BENCH_DIR || 'build'), 'sonvex-page-bench.'));
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  // gc() lets the benchmark tell memory still held from memory that only
  // waits for the next collection.
  args: ['--js-flags=--expose-gc', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
});
const rows = [];
try {
  for (const size of megabytes) {
    const input = path.join(work, `in-${size}.wav`);
    makeWav(input, size * 1e6);
    const figures = { page: [], native: [], peak: [], ratio: [], task: [], kept: [] };
    for (let run = 0; run < runs; run++) {
      // The native program first, then the page, run by run.
      const started = process.hrtime.bigint();
      const native = spawnSync(nativeGiven, [input, path.join(work, 'out.wav')]);
      figures.native.push(Number(process.hrtime.bigint() - started) / 1e6);
      if (native.status !== 0) throw new Error(`the native program failed on ${input}`);
      rmSync(path.join(work, 'out.wav'));

      const context = await browser.newContext({ acceptDownloads: false });
      const tab = await context.newPage();
      await tab.addInitScript(() => {
        window.longestTask = 0;
        new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) window.longestTask = Math.max(window.longestTask, entry.duration);
        }).observe({ type: 'longtask', buffered: true });
      });
      await tab.goto(`file://${path.resolve(pagePath)}`);
      await tab.waitForSelector('body[data-ready="yes"]');
      await tab.waitForTimeout(1000);
      await tab.evaluate(() => { window.longestTask = 0; });
      const idle = browserBytes();
      let peak = idle;
      const sampler = setInterval(() => { peak = Math.max(peak, browserBytes()); }, 50);
      const begun = Date.now();
      await tab.setInputFiles('#chooser', input);
      await tab.locator('section.file[data-state]').waitFor({ timeout: 600000 });
      const took = Date.now() - begun;
      await tab.waitForTimeout(500);  // the result's card drawn, its players loaded
      clearInterval(sampler);
      peak = Math.max(peak, browserBytes());
      const state = await tab.locator('section.file').getAttribute('data-state');
      if (state !== 'converted') throw new Error(`the page says ${state} for ${input}`);
      const longest = await tab.evaluate(() => window.longestTask);
      await tab.locator('#clear').click();
      await tab.waitForTimeout(500);
      await tab.evaluate(() => gc());
      await tab.waitForTimeout(2000);
      const kept = browserBytes() - idle;
      await context.close();

      figures.page.push(took);
      figures.peak.push(peak - idle);
      figures.ratio.push((peak - idle) / (size * 1e6));
      figures.task.push(longest);
      figures.kept.push(kept);
      console.log(`${size} MB, run ${run + 1}: page ${seconds(took)}, native ${seconds(figures.native.at(-1))}, ` +
        `peak ${mb(peak - idle)} over ${mb(idle)} at rest, longest task ${longest.toFixed(0)} ms, ${mb(kept)} kept after clearing`);
    }
    rows.push({ size, ...figures });
  }
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}

console.log('\n| File | Page | Native program | Peak memory over the page at rest | Peak / file | Longest main-thread task | Kept after clearing |');
console.log('|---|---|---|---|---|---|---|');
for (const r of rows) {
  console.log(`| ${r.size} MB | ${spread(r.page, seconds)} | ${spread(r.native, seconds)} | ${spread(r.peak, mb)} | ` +
    `${spread(r.ratio, (x) => x.toFixed(2))} | ${spread(r.task, (x) => (x > 0 ? `${x.toFixed(0)} ms` : 'none over 50 ms'))} | ${spread(r.kept, mb)} |`);
}
