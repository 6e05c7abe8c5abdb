// The browser page in Debian's Chromium, driven by Playwright: files are
// dropped and chosen as a person would; each download and each report must
// equal what the native program gives for the same file; the picture must
// mark the reversed blocks and the last one; a converted file dropped again
// must come back as the original; and no request may leave the page after
// it has loaded. Exits 77 (skipped) without Chromium or playwright-core.
//
//   node tests/web/page_test.mjs PAGE.html NATIVE_SONVEX OUT_DIR
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const [pagePath, nativeGiven, outDir] = process.argv.slice(2);
const nativeSonvex = path.resolve(nativeGiven);
const testsDir = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const CHROMIUM = '/usr/bin/chromium';
if (!existsSync(CHROMIUM)) {
  console.log(`skipped: ${CHROMIUM} is not installed (apt-get install chromium)`);
  process.exit(77);
}
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  console.log('skipped: playwright-core is not installed (npm ci --prefix tests/web)');
  process.exit(77);
}

let failures = 0;
function check(condition, what) {
  console.log(`${condition ? 'ok  ' : 'FAIL'} ${what}`);
  if (!condition) failures++;
}

// A PCM WAVE file with the canonical 44-byte header and a sample pattern.
function wav(channels, rate, bits, frames, seed) {
  const frameBytes = channels * (bits / 8);
  const data = Buffer.alloc(frames * frameBytes);
  let x = seed;
  for (let i = 0; i < data.length; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    data[i] = (x >>> 16) & 0xff;
  }
  return Buffer.concat([header(1, channels, rate, bits, data.length), data]);
}

function header(format, channels, rate, bits, dataBytes) {
  const h = Buffer.alloc(44);
  h.write('RIFF', 0);
  h.writeUInt32LE(36 + dataBytes, 4);
  h.write('WAVEfmt ', 8);
  h.writeUInt32LE(16, 16);
  h.writeUInt16LE(format, 20);
  h.writeUInt16LE(channels, 22);
  h.writeUInt32LE(rate, 24);
  h.writeUInt32LE(rate * channels * (bits / 8), 28);
  h.writeUInt16LE(channels * (bits / 8), 32);
  h.writeUInt16LE(bits, 34);
  h.write('data', 36);
  h.writeUInt32LE(dataBytes, 40);
  return h;
}

// A tone that grows louder from start to end, so that the picture shows
// each reversed block as a ramp going the other way.
function risingTone(channels, rate, frames) {
  const data = Buffer.alloc(frames * channels * 2);
  for (let f = 0; f < frames; f++) {
    const sample = Math.round(30000 * (f / frames) * Math.sin((2 * Math.PI * 440 * f) / rate));
    for (let c = 0; c < channels; c++) data.writeInt16LE(sample, (f * channels + c) * 2);
  }
  return Buffer.concat([header(1, channels, rate, 16, data.length), data]);
}

const files = {
  'short.wav': wav(1, 8000, 8, 1000, 1),  // one block: converted, unchanged
  'float.wav': Buffer.concat([header(3, 1, 8000, 32, 8), Buffer.alloc(8)]),  // refused
  '録音 テスト.wav': wav(1, 16000, 16, 20000, 2),  // a Japanese name
  'long.wav': risingTone(2, 8000, 2 * 409600 + 204800),  // two reversed blocks and half a block
};

// What the native program gives for the same file, run the same way.
const nativeDir = mkdtempSync(path.join(os.tmpdir(), 'sonvex-page-'));
function native(name, bytes) {
  const outName = name.replace(/(\.[^.]*)?$/, (ext) => `-sonvex${ext || '.wav'}`);
  writeFileSync(path.join(nativeDir, name), bytes);
  const run = spawnSync(nativeSonvex, [name, outName], { cwd: nativeDir });
  const outPath = path.join(nativeDir, outName);
  return { status: run.status, stdout: run.stdout, stderr: run.stderr, output: existsSync(outPath) ? readFileSync(outPath) : null };
}

// The page from a server that counts what it is asked for.
const page = readFileSync(pagePath);
const asked = [];
const server = http.createServer((request, response) => {
  asked.push(request.url);
  response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  response.end(page);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const address = `http://127.0.0.1:${server.address().port}/`;

const browser = await chromium.launch({
  executablePath: CHROMIUM,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
try {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1100, height: 900 } });
  const tab = await context.newPage();
  const requestsAfterLoad = [];
  let loaded = false;
  tab.on('request', (request) => {
    if (loaded && !request.url().startsWith('blob:')) requestsAfterLoad.push(request.url());
  });
  const pageErrors = [];
  tab.on('pageerror', (error) => pageErrors.push(String(error)));
  await tab.goto(address);
  await tab.waitForSelector('body[data-ready="yes"]');
  loaded = true;
  const askedAtLoad = asked.length;

  // Dropped as a person drops them from a file manager.
  const drop = async (named) => {
    await tab.evaluate((list) => {
      const transfer = new DataTransfer();
      for (const [name, base64] of list) {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        transfer.items.add(new File([bytes], name, { type: 'audio/wav' }));
      }
      document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
    }, named.map(([name, bytes]) => [name, bytes.toString('base64')]));
  };
  const cardOf = (name) => tab.locator('section.file').filter({ has: tab.locator('h2', { hasText: name }) }).first();
  const finished = async (name) => {
    const card = cardOf(name);
    await card.locator('xpath=self::*[@data-state]').waitFor({ timeout: 60000 });
    return card;
  };
  const download = async (card) => {
    const [saved] = await Promise.all([tab.waitForEvent('download'), card.locator('a.download').click()]);
    return { name: saved.suggestedFilename(), bytes: readFileSync(await saved.path()) };
  };

  await drop(Object.entries(files).filter(([name]) => name !== 'long.wav'));
  await tab.setInputFiles('#chooser', { name: 'long.wav', mimeType: 'audio/wav', buffer: files['long.wav'] });

  const downloads = {};
  for (const [name, bytes] of Object.entries(files)) {
    const expected = native(name, bytes);
    const card = await finished(name);
    const report = card.locator('pre.report');
    const shown = {
      status: Number(await report.getAttribute('data-status')),
      stdout: Buffer.from(await report.getAttribute('data-stdout'), 'base64'),
      stderr: Buffer.from(await report.getAttribute('data-stderr'), 'base64'),
    };
    check(shown.status === expected.status, `${name}: status ${shown.status} as the native program's ${expected.status}`);
    check(shown.stdout.equals(expected.stdout), `${name}: standard output byte for byte as the native program's`);
    check(shown.stderr.equals(expected.stderr), `${name}: standard error byte for byte as the native program's`);
    const links = await card.locator('a.download').count();
    if (expected.status === 0) {
      const saved = await download(card);
      downloads[name] = saved;
      check(saved.bytes.equals(expected.output), `${name}: the download ${saved.name} equals the native output`);
    } else {
      check(links === 0, `${name}: refused, nothing to download`);
      const text = await report.textContent();
      check(text.includes('このプログラムは無圧縮PCMのみを対象とします.'), `${name}: the program's own message is shown`);
    }
  }

  const japanese = await cardOf('録音 テスト.wav').locator('pre.report').textContent();
  check(japanese.includes('ファイル名[録音 テスト.wav]') && japanese.includes('[録音 テスト-sonvex.wav] へ変換しました.'),
    'the report reads as Japanese with the Japanese name whole');
  check(downloads['録音 テスト.wav'].name === '録音 テスト-sonvex.wav', 'the download is named NAME-sonvex.wav');

  // The picture: two reversed blocks and the last one, unchanged, each in
  // its own colour, with the times in seconds.
  const long = cardOf('long.wav');
  const canvas = long.locator('canvas.waveform');
  const segments = JSON.parse(await canvas.getAttribute('data-segments'));
  check(segments.length === 3 && segments[0].reversed && segments[1].reversed && !segments[2].reversed,
    'long.wav: two reversed blocks and an unchanged last block');
  const colours = await canvas.evaluate((c, list) => list.map((s) => {
    const [r, g, b] = c.getContext('2d').getImageData(Math.floor((s.x0 + s.x1) / 2), 2, 1, 1).data;
    return [r, g, b];
  }), segments);
  const isBlue = ([r, g, b]) => b > r && b > 200;
  const isOrange = ([r, g, b]) => r > 240 && b < 200;
  check(isBlue(colours[0]) && isBlue(colours[1]) && isOrange(colours[2]), `long.wav: the marks are drawn (${JSON.stringify(colours)})`);
  const times = await long.locator('ul.segments').textContent();
  check(times.includes('0.00–51.20 秒: 逆順') && times.includes('102.40–128.00 秒: 元のまま'), 'long.wav: the times in seconds');
  mkdirSync(outDir, { recursive: true });
  await long.locator('figure.picture').screenshot({ path: path.join(outDir, 'waveform.png') });
  await tab.screenshot({ path: path.join(outDir, 'page.png'), fullPage: true });
  const short = await cardOf('short.wav').textContent();
  check(short.includes('まったく変わりません'), 'short.wav: says that a file of one block stays as it was');

  // Every saved input of the project (files from sox and ffmpeg, the fuzz
  // corpus and regressions), dropped twenty at a time: the same status,
  // report and result as the native program, file by file.
  const saved = [];
  for (const folder of ['fixtures', 'fuzz/corpus', 'fuzz/regressions']) {
    const dir = path.join(testsDir, folder);
    for (const entry of readdirSync(dir).sort()) {
      if (entry !== 'README.md') saved.push([`${folder.replace('/', '-')}-${entry}`, readFileSync(path.join(dir, entry))]);
    }
  }
  let alike = 0;
  const differing = [];
  for (let i = 0; i < saved.length; i += 20) {
    const batch = saved.slice(i, i + 20);
    await drop(batch);
    for (const [name, bytes] of batch) {
      const expected = native(name, bytes);
      const card = await finished(name);
      const report = card.locator('pre.report');
      const same = Number(await report.getAttribute('data-status')) === expected.status &&
        Buffer.from(await report.getAttribute('data-stdout'), 'base64').equals(expected.stdout) &&
        Buffer.from(await report.getAttribute('data-stderr'), 'base64').equals(expected.stderr) &&
        (expected.status !== 0 || (await download(card)).bytes.equals(expected.output));
      if (same) alike++;
      else differing.push(name);
    }
    await tab.evaluate(() => { document.getElementById('results').textContent = ''; });
  }
  check(alike === saved.length, `${alike} of ${saved.length} saved inputs as the native program (${differing.join(', ')})`);

  // Dropped again, the converted file gives the original back.
  await drop([['long-sonvex.wav', downloads['long.wav'].bytes]]);
  const back = await download(await finished('long-sonvex.wav'));
  check(back.bytes.equals(files['long.wav']), 'long-sonvex.wav converted again is long.wav');

  // With PAGE_TEST_LARGE_MB set (500, say): a file of that size converts
  // while the page keeps answering, with progress shown.
  const largeMb = Number(process.env.PAGE_TEST_LARGE_MB || 0);
  if (largeMb > 0) {
    const largePath = path.join(nativeDir, 'large.wav');
    writeFileSync(largePath, wav(2, 44100, 16, Math.floor((largeMb << 20) / 4), 4));
    const started = Date.now();
    await tab.setInputFiles('#chooser', largePath);
    let slowest = 0;
    let progressShown = 0;
    for (;;) {
      const asked = Date.now();
      const [state, value] = await tab.evaluate(() => {
        const card = document.querySelector('section.file');
        const bar = card && card.querySelector('progress');
        return [card && card.dataset.state, bar ? bar.value : null];
      });
      slowest = Math.max(slowest, Date.now() - asked);
      if (value > 0 && value < 1) progressShown++;
      if (state) break;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    console.log(`     ${largeMb} MB: ${Date.now() - started} ms; the page answered within ${slowest} ms`);
    check(progressShown > 0 && slowest < 2000, `${largeMb} MB: converted with progress, the page answering`);
  }

  check(requestsAfterLoad.length === 0 && asked.length === askedAtLoad,
    `no request after the page loaded (${JSON.stringify(requestsAfterLoad)})`);
  check(pageErrors.length === 0, `no script errors (${pageErrors.join('; ')})`);
} finally {
  await browser.close();
  server.close();
  rmSync(nativeDir, { recursive: true, force: true });
}
console.log(failures === 0 ? 'all passed' : `${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
