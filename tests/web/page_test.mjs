// The browser page in Debian's Chromium, driven by Playwright: files are
// dropped and chosen as a person would; each card must say what really
// happened (converted, unchanged, refused with what to do), each download
// and each report must equal what the native program gives for the same
// file, the picture must mark the reversed blocks and the kept end, the
// result must play, all results must come back in one ZIP, clearing must
// release them, and no request may leave the page after it has loaded.
// axe-core must find nothing before, during and after conversions, in the
// light and the dark scheme; the page must be usable by keyboard alone.
// Screenshots at desktop and phone sizes, light and dark, go to OUT_DIR.
// Exits 77 (skipped) without Chromium or the npm packages.
//
//   node tests/web/page_test.mjs PAGE.html NATIVE_SONVEX OUT_DIR
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

import { header } from './wav.mjs';

const [pagePath, nativeGiven, outDir] = process.argv.slice(2);
const nativeSonvex = path.resolve(nativeGiven);
const testsDir = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const CHROMIUM = '/usr/bin/chromium';
if (!existsSync(CHROMIUM)) {
  console.log(`skipped: ${CHROMIUM} is not installed (apt-get install chromium)`);
  process.exit(77);
}
let chromium;
let axeSource;
try {
  ({ chromium } = await import('playwright-core'));
  axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
} catch {
  console.log('skipped: playwright-core or axe-core is not installed (npm ci --prefix tests/web)');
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

// The extensible form, as sox and ffmpeg write it for 24-bit sound.
function extensible() {
  const fmt = Buffer.alloc(40);
  fmt.writeUInt16LE(0xfffe, 0);
  fmt.writeUInt16LE(2, 2);
  fmt.writeUInt32LE(8000, 4);
  fmt.writeUInt32LE(48000, 8);
  fmt.writeUInt16LE(6, 12);
  fmt.writeUInt16LE(24, 14);
  fmt.writeUInt16LE(22, 16);
  fmt.writeUInt16LE(24, 18);
  fmt.writeUInt32LE(3, 20);
  Buffer.from('0100000000001000800000aa00389b71', 'hex').copy(fmt, 24);
  const data = Buffer.alloc(60);
  const chunk = (id, body) => Buffer.concat([Buffer.from(id), Buffer.from(Uint32Array.of(body.length).buffer), body]);
  const body = Buffer.concat([Buffer.from('WAVE'), chunk('fmt ', fmt), chunk('data', data)]);
  return Buffer.concat([Buffer.from('RIFF'), Buffer.from(Uint32Array.of(body.length).buffer), body]);
}

const LONG_NAME = `${'あ'.repeat(82)}.wav`;  // 250 bytes
// Each file, what its card must say, and the name of its result.
const cases = [
  { name: 'short.wav', bytes: wav(1, 8000, 8, 1000, 1), state: 'unchanged', says: ['変わっていません', 'Unchanged', '51.20 秒より長い'] },
  { name: 'float.wav', bytes: Buffer.concat([header(3, 1, 8000, 32, 8), Buffer.alloc(8)]), state: 'refused',
    says: ['32 ビットの浮動小数点', 'sox INPUT.wav -b 16 -e signed-integer -t wavpcm plain.wav', 'このプログラムは無圧縮PCMのみを対象とします.'] },
  { name: '録音 テスト.wav', bytes: wav(1, 16000, 16, 20000, 2), state: 'unchanged', says: ['ファイル名[録音 テスト.wav]', '[録音 テスト-sonvex.wav] へ変換しました.'] },
  { name: 'long.wav', bytes: risingTone(2, 8000, 2 * 409600 + 204800), state: 'converted', says: ['変換しました。'] },
  { name: 'three.wav', bytes: wav(3, 8000, 8, 409600 + 100, 3), state: 'converted', says: ['チャンネルが 3 つ', '最初のチャンネルだけ'] },
  { name: 'ext24.wav', bytes: extensible(), state: 'refused', says: ['拡張形式 (WAVE_FORMAT_EXTENSIBLE、形式コード FFFE)', 'sox INPUT.wav -b 16'] },
  { name: 'empty.wav', bytes: Buffer.alloc(0), state: 'refused', says: ['空です (0 バイト)'] },
  { name: 'notes.txt', bytes: Buffer.from('just some text, not sound\n'), state: 'refused', says: ['WAVE ファイルではありません', 'ffmpeg -i INPUT -c:a pcm_s16le plain.wav'] },
  { name: 'cut.wav', bytes: wav(1, 8000, 16, 1000, 4).subarray(0, 1000), state: 'refused', says: ['途中で切れているか', 'sox --ignore-length INPUT.wav -t wavpcm fixed.wav'] },
  { name: 'a\tb.wav', bytes: wav(1, 8000, 8, 100, 5), state: 'unchanged', says: ['ファイル名[a?b.wav]', '[a?b.wav] を [a_b-sonvex.wav] へ変換しました.'], out: 'a_b-sonvex.wav' },
  { name: 'why?<not>.wav', bytes: wav(1, 8000, 8, 100, 12), state: 'unchanged', says: [], out: 'why__not_-sonvex.wav' },
  { name: 'C', bytes: wav(1, 8000, 8, 100, 6), state: 'unchanged', says: ['ファイル名[C]', '[C] を [C-sonvex.wav] へ変換しました.'], out: 'C-sonvex.wav' },
  { name: 't', bytes: wav(1, 8000, 8, 100, 7), state: 'unchanged', says: ['ファイル名[t]', 'サンプリング周波数: 8000 [Hz]'], out: 't-sonvex.wav' },
  { name: 'clip.exe', bytes: wav(1, 8000, 8, 100, 8), state: 'unchanged', says: [], out: 'clip-sonvex.wav' },
  { name: 'x.wav.', bytes: wav(1, 8000, 8, 100, 9), state: 'unchanged', says: [], out: 'x-sonvex.wav' },
  { name: LONG_NAME, bytes: wav(1, 8000, 8, 100, 10), state: 'unchanged', says: [], out: `${'あ'.repeat(76)}-sonvex.wav` },
];

// What the native program gives for the same file, run the same way.
const nativeDir = mkdtempSync(path.join(os.tmpdir(), 'sonvex-page-'));
function native(name, outName, bytes) {
  const dir = mkdtempSync(path.join(nativeDir, 'run-'));
  writeFileSync(path.join(dir, name), bytes);
  const run = spawnSync(nativeSonvex, [name, outName], { cwd: dir });
  const outPath = path.join(dir, outName);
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
    '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
});
mkdirSync(outDir, { recursive: true });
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

  // axe-core in the page itself: the rules of WCAG 2.1 A and AA, and its
  // best practices.
  const axe = async (when) => {
    if (!(await tab.evaluate(() => 'axe' in window))) await tab.addScriptTag({ content: axeSource });
    const violations = await tab.evaluate(async () => {
      const found = await window.axe.run(document, { resultTypes: ['violations'] });
      return found.violations.map((v) => `${v.id} (${v.nodes.length}: ${v.nodes[0].target.join(' ')})`);
    });
    check(violations.length === 0, `axe-core finds nothing ${when} (${violations.join('; ')})`);
  };
  await axe('before any conversion');

  // By keyboard alone: Tab reaches the chooser, and its button shows it.
  let reached = false;
  for (let i = 0; i < 10 && !reached; i++) {
    await tab.keyboard.press('Tab');
    reached = await tab.evaluate(() => document.activeElement.id === 'chooser');
  }
  const ring = await tab.evaluate(() => getComputedStyle(document.querySelector('label[for="chooser"]')).outlineStyle);
  check(reached && ring !== 'none', `Tab reaches the file chooser and its button shows the focus (outline ${ring})`);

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
  const cardOf = (name) => tab.locator(`section.file[data-name="${name.replace(/["\\]/g, '\\$&')}"]`).first();
  const finished = async (name) => {
    const card = cardOf(name);
    await card.locator('xpath=self::*[@data-state]').waitFor({ timeout: 60000 });
    return card;
  };
  // Chromium lets an occasional click on a download link pass without a
  // download when many come in a row (one in eleven here); a second click
  // starts it.
  const download = async (locator) => {
    let saved = null;
    for (let attempt = 0; attempt < 3 && !saved; attempt++) {
      [saved] = await Promise.all([tab.waitForEvent('download', { timeout: 5000 }).catch(() => null), locator.click()]);
    }
    if (!saved) throw new Error(`no download from ${await locator.getAttribute('download')}`);
    const savedPath = await saved.path();
    return { name: saved.suggestedFilename(), bytes: savedPath ? readFileSync(savedPath) : null, failure: await saved.failure() };
  };
  const shownReport = async (card) => {
    const report = card.locator('pre.report');
    return {
      status: Number(await report.getAttribute('data-status')),
      stdout: Buffer.from(await report.getAttribute('data-stdout'), 'base64'),
      stderr: Buffer.from(await report.getAttribute('data-stderr'), 'base64'),
      text: await report.textContent(),
    };
  };

  await drop(cases.filter((c) => c.name !== 'long.wav').map((c) => [c.name, c.bytes]));
  await tab.setInputFiles('#chooser', { name: 'long.wav', mimeType: 'audio/wav', buffer: cases.find((c) => c.name === 'long.wav').bytes });

  await tab.waitForFunction((count) => document.querySelectorAll('section.file[data-state]').length === count, cases.length,
    { timeout: 120000 });
  const focused = await tab.evaluate(() => document.activeElement.matches('section.file h2') && document.activeElement.textContent);
  check(focused === 'long.wav', `when the files are done, the focus is on the topmost result (${focused})`);

  const downloads = {};
  for (const c of cases) {
    const card = await finished(c.name);
    const outName = await card.getAttribute('data-out');
    const expected = native(c.name, outName, c.bytes);
    const shown = await shownReport(card);
    const state = await card.getAttribute('data-state');
    check(state === c.state, `${c.name}: the card says ${state}, as it should (${c.state})`);
    check(shown.status === expected.status && shown.stdout.equals(expected.stdout) && shown.stderr.equals(expected.stderr),
      `${c.name}: status ${shown.status} and both report streams byte for byte as the native program's`);
    const words = (await card.textContent()) + shown.text;
    const missing = c.says.filter((s) => !words.includes(s));
    check(missing.length === 0, `${c.name}: the card says what happened (${missing.join(' | ') || 'all of it'})`);
    if (c.out) check(outName === c.out, `${c.name}: the result is named ${outName} (${Buffer.byteLength(outName)} bytes)`);
    const links = card.locator('a.download');
    if (expected.status === 0) {
      const saved = await download(links);
      downloads[c.name] = saved;
      check(saved.failure === null && saved.name === outName && saved.bytes.equals(expected.output),
        `${c.name}: the download ${saved.name} equals the native output`);
    } else {
      check(await links.count() === 0, `${c.name}: refused, nothing to download`);
    }
  }
  check(await cardOf('long.wav').locator('.status.converted').count() === 1 &&
    await cardOf('short.wav').locator('.status.converted').count() === 0, 'only a reordered file is shown as converted');
  check(await tab.locator('section.file .status[role="status"]').count() === cases.length, 'every card tells its outcome in a live region');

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

  // Heard from where the waveform is clicked: the result plays from there.
  const result = long.locator('audio.result-audio');
  await canvas.click({ position: { x: (await canvas.boundingBox()).width / 2, y: 80 } });
  await tab.waitForFunction((a) => !a.paused && a.currentTime > 0, await result.elementHandle(), { timeout: 10000 }).catch(() => {});
  const played = await result.evaluate((a) => ({ ready: a.readyState, duration: a.duration, at: a.currentTime, paused: a.paused }));
  check(played.ready >= 1 && Math.abs(played.duration - 128) < 0.1 && !played.paused && played.at >= 63 && played.at < 80,
    `long.wav: the result loads (${played.duration} s) and plays from the middle where clicked (at ${played.at} s)`);
  await result.evaluate((a) => a.pause());
  const originalDuration = await long.locator('audio.original-audio').evaluate((a) => new Promise((resolve) => {
    if (Number.isFinite(a.duration)) resolve(a.duration);
    else a.addEventListener('loadedmetadata', () => resolve(a.duration), { once: true });
  }));
  check(Math.abs(originalDuration - 128) < 0.1, `long.wav: the original plays too (${originalDuration} s)`);

  // A long file: a summary line, the stretches folded, the kept end seen.
  const manyBlocks = risingTone(1, 8000, 20 * 409600 + 800);
  await drop([['many.wav', manyBlocks]]);
  const many = await finished('many.wav');
  const summary = await many.locator('p.summary').textContent();
  const manySegments = JSON.parse(await many.locator('canvas.waveform').getAttribute('data-segments'));
  const kept = manySegments[manySegments.length - 1];
  const keptPx = (kept.x1 - kept.x0) * (await many.locator('canvas.waveform').boundingBox()).width / 1200;
  check(summary.includes('最初の 20 ブロック (0.00–1024.00 秒)') && summary.includes('1024.00 秒から終わりまでの 0.10 秒') &&
    await many.locator('details ul.segments li').count() === 21 && keptPx >= 7.5,
    `many.wav: a summary line, the 21 stretches folded, the kept end drawn ${keptPx.toFixed(1)} px wide`);

  await axe('after conversions');
  await tab.screenshot({ path: path.join(outDir, 'desktop-light.png'), fullPage: true });
  await long.locator('figure.picture').screenshot({ path: path.join(outDir, 'waveform.png') });
  await tab.emulateMedia({ colorScheme: 'dark' });
  await axe('in the dark scheme');
  const darkBackground = await tab.evaluate(() => getComputedStyle(document.body).backgroundColor);
  check(darkBackground !== 'rgb(255, 255, 255)', `the dark scheme is followed (${darkBackground})`);
  await tab.screenshot({ path: path.join(outDir, 'desktop-dark.png'), fullPage: true });
  await tab.emulateMedia({ colorScheme: 'light', forcedColors: 'active' });
  const border = await tab.evaluate(() => getComputedStyle(document.querySelector('label[for="chooser"]')).borderTopStyle);
  check(border === 'solid', `in forced colours the chooser still looks like a button (border ${border})`);
  await tab.screenshot({ path: path.join(outDir, 'desktop-forced-colours.png'), fullPage: true });
  await tab.emulateMedia({ colorScheme: 'light', forcedColors: 'none' });

  // All results at once: one ZIP holding each download, and many.wav's.
  const archive = await download(tab.locator('#save-all'));
  const archivePath = path.join(outDir, 'all.zip');
  writeFileSync(archivePath, archive.bytes);
  // Read back by Python's zipfile: each name (UTF-8) and its bytes.
  const readBack = spawnSync('python3', ['-c', `
import base64, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps({i.filename: base64.b64encode(z.read(i)).decode() for i in z.infolist()}))
`, archivePath], { encoding: 'utf8', maxBuffer: 1 << 30 });
  const entries = readBack.status === 0 ? JSON.parse(readBack.stdout) : {};
  const listing = Object.keys(entries);
  const inside = Object.values(downloads).every((d) => entries[d.name] && Buffer.from(entries[d.name], 'base64').equals(d.bytes));
  check(archive.name === 'sonvex-results.zip' && listing.length === Object.keys(downloads).length + 1 && inside,
    `"save all" gives one ZIP with every result, byte for byte (${listing.length} entries)`);

  // During a conversion: the card shows its progress and can be cancelled;
  // axe-core finds nothing then either.
  const largePath = path.join(nativeDir, 'large.wav');
  const largeData = Buffer.alloc(400 << 20);
  largeData.fill(wav(2, 44100, 16, 1024, 11).subarray(44));
  writeFileSync(largePath, Buffer.concat([header(1, 2, 44100, 16, largeData.length), largeData]));
  await tab.setInputFiles('#chooser', largePath);
  const running = cardOf('large.wav');
  await running.locator('progress').waitFor();
  await axe('during a conversion');
  await running.locator('button.cancel').click();
  await finished('large.wav');
  check(await running.getAttribute('data-state') === 'cancelled' && await running.locator('a.download').count() === 0,
    'a running conversion is cancelled, with nothing to download');

  // Clearing releases the results: their addresses no longer answer.
  const kept1 = await long.locator('a.download').getAttribute('href');
  await tab.locator('#clear').click();
  const released = await tab.evaluate((url) => fetch(url).then(() => false, () => true), kept1);
  check(await tab.locator('section.file').count() === 0 && released, 'clearing removes the cards and releases their results');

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
      const card = await finished(name);
      const expected = native(name, await card.getAttribute('data-out'), bytes);
      const shown = await shownReport(card);
      const same = shown.status === expected.status && shown.stdout.equals(expected.stdout) && shown.stderr.equals(expected.stderr) &&
        (expected.status !== 0 || (await download(card.locator('a.download'))).bytes.equals(expected.output));
      if (same) alike++;
      else differing.push(name);
    }
    await tab.locator('#clear').click();
  }
  check(alike === saved.length, `${alike} of ${saved.length} saved inputs as the native program (${differing.join(', ')})`);

  // Dropped again, the converted file gives the original back.
  await drop([['long-sonvex.wav', downloads['long.wav'].bytes]]);
  const back = await download((await finished('long-sonvex.wav')).locator('a.download'));
  check(back.bytes.equals(cases.find((c) => c.name === 'long.wav').bytes), 'long-sonvex.wav converted again is long.wav');

  check(requestsAfterLoad.length === 0 && asked.length === askedAtLoad,
    `no request after the page loaded (${JSON.stringify(requestsAfterLoad)})`);
  check(pageErrors.length === 0, `no script errors (${pageErrors.join('; ')})`);

  // On a phone: no "drop here" where nothing can be dropped; light and dark.
  for (const scheme of ['light', 'dark']) {
    const phone = await browser.newContext({
      viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true, colorScheme: scheme,
    });
    const small = await phone.newPage();
    await small.goto(address);
    await small.waitForSelector('body[data-ready="yes"]');
    await small.setInputFiles('#chooser', { name: 'long.wav', mimeType: 'audio/wav', buffer: cases.find((c) => c.name === 'long.wav').bytes });
    await small.locator('section.file[data-state]').waitFor({ timeout: 60000 });
    const hint = await small.locator('.drop-hint').isVisible();
    const wide = await small.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);
    check(!hint && wide, `phone, ${scheme}: no drop hint, nothing wider than the screen`);
    // A full-page picture would leave the phone's emulation for a moment:
    // the screen as it opens, and the result's card.
    await small.evaluate(() => window.scrollTo(0, 0));
    await small.screenshot({ path: path.join(outDir, `phone-${scheme}.png`) });
    await small.locator('section.file').screenshot({ path: path.join(outDir, `phone-${scheme}-result.png`) });
    await phone.close();
  }
} finally {
  await browser.close();
  server.close();
  rmSync(nativeDir, { recursive: true, force: true });
}
console.log(failures === 0 ? 'all passed' : `${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
