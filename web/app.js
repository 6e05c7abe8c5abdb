// The page: takes dropped or chosen WAVE files and converts them, one or
// two at a time, each in a worker with the WebAssembly build of sonvex. A
// card per file tells what happened in plain words, shows the program's
// report, a picture of which parts were reversed, players for the result
// and the original, and a download of the result. Nothing leaves the
// computer: files are read where they lie and results are kept as Blobs.
//
// The main thread never holds a file's bytes: the File goes to the worker,
// the result comes back as a Blob, and both are played and saved through
// object URLs, revoked when their card is cleared.

'use strict';

const BLOCK_FRAMES = 409600;
// The program holds the whole data in WebAssembly memory (4 GiB at most),
// and the result is kept beside it: 1 GiB keeps a conversion within about
// 2 GiB of memory.
const LARGEST_FILE = 1024 * 1024 * 1024;
// Two files at a time, unless together they are larger than this.
const RUNNING_AT_ONCE = 2;
const RUNNING_BYTES = 256 * 1024 * 1024;
// ZIP archives without the 64-bit extension end at 4 GiB.
const LARGEST_ARCHIVE = 4 * 1024 * 1024 * 1024 - 64 * 1024 * 1024;
// Browsers cancel a download whose suggested name is much longer.
const LONGEST_NAME_BYTES = 240;
// More stretches than this are summed up, and the whole list folded.
const LISTED_SEGMENTS = 4;
// The kept end is drawn at least this wide, so that it can be seen.
const KEPT_MIN_PX = 8;

const wasmBytes = Uint8Array.from(atob(document.getElementById('sonvex-wasm').textContent.trim()), (c) => c.charCodeAt(0));
// Compiled once and shared with every worker.
const wasmModule = WebAssembly.compile(wasmBytes);
const scriptUrl = (id) => URL.createObjectURL(new Blob([document.getElementById(id).textContent], { type: 'text/javascript' }));
const workerUrl = scriptUrl('sonvex-worker');
const zipWorkerUrl = scriptUrl('sonvex-zip-worker');

const results = document.getElementById('results');
const toolbar = document.getElementById('toolbar');
const saveAll = document.getElementById('save-all');
const clearButton = document.getElementById('clear');
const toolbarStatus = document.getElementById('toolbar-status');
const encoder = new TextEncoder();

const jobs = [];  // every card's record, in the order the files came
const FINAL_STATES = ['converted', 'unchanged', 'refused', 'failed', 'cancelled'];

// STEM-sonvex.wav: the name without its last extension (and without dots
// or spaces at its end), each control character and each character that
// Windows does not allow in a name as "_" (as the browser would save it),
// shortened by whole characters so that the whole name stays within
// LONGEST_NAME_BYTES, and never the input's own name.
function outputNameOf(name) {
  const suffix = '-sonvex.wav';
  let stem = name.replace(/[\u0000-\u001f\u007f-\u009f\\/:*?"<>|]/g, '_').replace(/[. ]+$/, '');
  const dot = stem.lastIndexOf('.');
  if (dot > 0) stem = stem.slice(0, dot);
  const characters = Array.from(stem || 'sonvex');
  while (characters.length > 1 &&
    (encoder.encode(characters.join('') + suffix).length > LONGEST_NAME_BYTES || characters.join('') + suffix === name)) {
    characters.pop();
  }
  return characters.join('') + suffix;
}

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

// Both languages of one text: Japanese first, English after it.
function bilingual(tag, className, japanese, english) {
  const made = element(tag, className);
  fillBilingual(made, japanese, english);
  return made;
}

function fillBilingual(target, japanese, english) {
  const en = element('span', 'en', english);
  en.lang = 'en';
  target.replaceChildren(element('span', 'ja', japanese), en);
}

function concat(chunks) {
  const joined = new Uint8Array(chunks.reduce((sum, c) => sum + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    joined.set(c, at);
    at += c.length;
  }
  return joined;
}

function base64Of(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
  return btoa(text);
}

// A name as the program prints it: its bytes as given (UTF-8 here), each
// control character as '?'.
function printedName(name) {
  return encoder.encode(name).map((b) => (b < 0x20 || b === 0x7f ? 0x3f : b));
}

// The report is Shift_JIS, but the names in it are UTF-8: walking the
// Shift_JIS characters one by one, a name is taken where one starts (never
// inside a two-byte character), the longest first.
function reportText(bytes, names) {
  const sjis = new TextDecoder('shift_jis');
  const utf8 = new TextDecoder();
  const printed = names.map(printedName).filter((n) => n.length > 0).sort((a, b) => b.length - a.length);
  let text = '';
  let plainStart = 0;
  for (let i = 0; i < bytes.length;) {
    const match = printed.find((n) => n.every((b, k) => bytes[i + k] === b));
    if (match) {
      text += sjis.decode(bytes.subarray(plainStart, i)) + utf8.decode(match);
      i += match.length;
      plainStart = i;
    } else {
      const lead = bytes[i];
      i += (lead >= 0x81 && lead <= 0x9f) || (lead >= 0xe0 && lead <= 0xfc) ? 2 : 1;
    }
  }
  return text + sjis.decode(bytes.subarray(plainStart));
}

function seconds(frames, rate) {
  return rate > 0 ? (frames / rate).toFixed(2) : '0.00';
}

// The stretches of the file: every full block before the one holding the
// last frame is reversed; that last block stays as it was.
function segmentsOf(frames) {
  if (frames === 0) return [];
  const lastStart = Math.floor((frames - 1) / BLOCK_FRAMES) * BLOCK_FRAMES;
  const segments = [];
  for (let start = 0; start < lastStart; start += BLOCK_FRAMES) {
    segments.push({ start, end: start + BLOCK_FRAMES, reversed: true });
  }
  segments.push({ start: lastStart, end: frames, reversed: false });
  return segments;
}


// The waveform of channel 0 over the stretches, reversed ones in two
// alternating colours and the kept end in a third, at least KEPT_MIN_PX wide.
function draw(canvas, layout) {
  const style = getComputedStyle(document.documentElement);
  const colour = (name) => style.getPropertyValue(name).trim();
  const columns = layout.peaks.length / 2;
  canvas.width = columns;
  canvas.height = 160;
  const g = canvas.getContext('2d');
  const segments = segmentsOf(layout.frames);
  const xOf = (frame) => Math.round((frame / layout.frames) * columns);
  const scale = columns / Math.max(1, canvas.clientWidth || columns);
  const keptWidth = Math.ceil(KEPT_MIN_PX * scale);
  const drawn = segments.map((s) => {
    let x0 = xOf(s.start);
    if (!s.reversed) x0 = Math.min(x0, columns - keptWidth);
    return { ...s, x0: Math.max(0, x0), x1: xOf(s.end) };
  });
  drawn.forEach((s, i) => {
    g.fillStyle = s.reversed ? colour(i % 2 ? '--reversed-b' : '--reversed-a') : colour('--kept');
    g.fillRect(s.x0, 0, s.x1 - s.x0, canvas.height);
  });
  g.fillStyle = colour('--wave');
  const middle = canvas.height / 2;
  for (let c = 0; c < columns; c++) {
    const top = middle - layout.peaks[c * 2 + 1] * (middle - 8);
    const bottom = middle - layout.peaks[c * 2] * (middle - 8);
    g.fillRect(c, top, 1, Math.max(1, bottom - top));
  }
  g.strokeStyle = colour('--divider');
  g.lineWidth = Math.max(1, scale);
  for (const s of drawn.slice(1)) {
    g.beginPath();
    g.moveTo(s.x0 + 0.5, 0);
    g.lineTo(s.x0 + 0.5, canvas.height);
    g.stroke();
  }
  canvas.dataset.segments = JSON.stringify(drawn);
}

function segmentList(layout) {
  const list = element('ul', 'segments');
  for (const s of segmentsOf(layout.frames)) {
    const range = `${seconds(s.start, layout.sampleRate)}–${seconds(s.end, layout.sampleRate)}`;
    list.append(s.reversed
      ? bilingual('li', 'reversed', `${range} 秒: 逆順 (聞き取りにくい)`, `${range} s: reversed`)
      : bilingual('li', 'kept', `${range} 秒: 元のまま (そのまま聞こえる)`, `${range} s: unchanged, audible as it was`));
  }
  return list;
}

// The picture, the players and the list of stretches of a result.
function picture(job, layout) {
  const figure = element('figure', 'picture');
  const segments = segmentsOf(layout.frames);
  const reversed = segments.length - 1;
  const rate = layout.sampleRate;
  const keptFrom = seconds(segments[segments.length - 1].start, rate);
  const keptFor = seconds(layout.frames - segments[segments.length - 1].start, rate);

  const box = element('div', 'wave-box');
  const canvas = element('canvas', 'waveform');
  canvas.setAttribute('role', 'img');
  canvas.setAttribute('aria-label', `波形: ${reversed} ブロックを逆順、${keptFrom} 秒から終わりまでは元のまま。クリックするとそこから再生します / Waveform: ${reversed} blocks reversed, unchanged from ${keptFrom} s to the end. Click to play from there.`);
  const playhead = element('div', 'playhead');
  box.append(canvas, playhead);
  figure.append(box);
  job.redraw = () => draw(canvas, layout);

  const players = element('div', 'players');
  const result = element('audio', 'result-audio');
  result.controls = true;
  result.preload = 'metadata';
  const resultUrl = job.track(URL.createObjectURL(job.output));
  result.setAttribute('aria-label', `変換後 / Result: ${job.outName}`);
  const original = element('audio', 'original-audio');
  original.controls = true;
  original.preload = 'metadata';
  const originalUrl = job.track(URL.createObjectURL(job.file));
  original.setAttribute('aria-label', `元のファイル / Original: ${job.file.name}`);
  job.players = [result, original];
  // Each player gets its source in a task of its own, after the card is
  // shown: setting up a media player takes tens of milliseconds.
  setTimeout(() => { if (job.output) result.src = resultUrl; }, 0);
  setTimeout(() => { if (job.output) original.src = originalUrl; }, 0);
  players.append(bilingual('span', null, '変換後 (送る前に聞いて確かめてください)', 'Result (listen before you send it)'), result,
    bilingual('span', null, '元のファイル', 'Original'), original);

  const choice = element('fieldset', 'listen-choice');
  const legend = bilingual('legend', null, '波形をクリックして聞くもの', 'Clicking the waveform plays');
  choice.append(legend);
  const radioName = `listen-${job.id}`;
  for (const [value, japanese, english, checked] of [['result', '変換後', 'the result', true], ['original', '元のファイル', 'the original', false]]) {
    const label = element('label');
    const radio = element('input');
    radio.type = 'radio';
    radio.name = radioName;
    radio.value = value;
    radio.checked = checked;
    const en = element('span', null, ` / ${english}`);
    en.lang = 'en';
    label.append(radio, ` ${japanese}`, en);
    choice.append(label);
  }
  canvas.addEventListener('click', (event) => {
    const rect = canvas.getBoundingClientRect();
    const fraction = Math.min(1, Math.max(0, (event.clientX - rect.left) / rect.width));
    const chosen = choice.querySelector('input:checked').value === 'result' ? result : original;
    for (const p of job.players) if (p !== chosen) p.pause();
    const start = () => {
      chosen.currentTime = fraction * chosen.duration;
      chosen.play().catch(() => {});
    };
    if (Number.isFinite(chosen.duration)) start();
    else chosen.addEventListener('loadedmetadata', start, { once: true });
  });
  for (const p of job.players) {
    p.addEventListener('timeupdate', () => {
      if (!Number.isFinite(p.duration) || p.duration === 0) return;
      playhead.style.display = 'block';
      playhead.style.left = `${(p.currentTime / p.duration) * 100}%`;
    });
    p.addEventListener('play', () => { for (const other of job.players) if (other !== p) other.pause(); });
  }
  figure.append(choice, players);

  const list = segmentList(layout);
  if (segments.length > LISTED_SEGMENTS) {
    figure.append(bilingual('p', 'summary',
      `最初の ${reversed} ブロック (0.00–${keptFrom} 秒) を逆順にしました。${keptFrom} 秒から終わりまでの ${keptFor} 秒は、元のまま聞こえます。`,
      `The first ${reversed} blocks (0.00–${keptFrom} s) are reversed; the last ${keptFor} s, from ${keptFrom} s to the end, stay audible as they were.`));
    const folded = element('details');
    folded.append(bilingual('summary', null, `すべての区間 (${segments.length})`, `Every stretch (${segments.length})`), list);
    figure.append(folded);
  } else {
    figure.append(list);
  }
  return figure;
}

// Plain words for a refused file and what to do, with the command that
// does it (the README's); the program's own texts follow on the card.
function refusalWords(refusal) {
  switch (refusal && refusal.kind) {
    case 'empty':
      return ['このファイルは空です (0 バイト)。音の入った WAVE ファイルを選んでください。',
        'This file is empty (0 bytes). Choose a WAVE file with sound in it.'];
    case 'notWave':
      return ['WAVE ファイルではありません。MP3 や FLAC などの音なら、次のようなコマンドでまず 16 ビットの WAVE にしてから入れてください。',
        'This is not a WAVE file. If it is sound in another format (MP3, FLAC, …), make a 16-bit WAVE of it first with a command like this one, then put that in.',
        'ffmpeg -i INPUT -c:a pcm_s16le plain.wav'];
    case 'format': {
      const what = refusal.format === 0xfffe ? ['拡張形式 (WAVE_FORMAT_EXTENSIBLE、形式コード FFFE)', 'in the extensible form (WAVE_FORMAT_EXTENSIBLE, format code FFFE)']
        : refusal.format === 1 ? [`${refusal.bits} ビットの PCM`, `${refusal.bits}-bit PCM`]
          : refusal.format === 3 ? [`${refusal.bits} ビットの浮動小数点`, `${refusal.bits}-bit floating point`]
            : [`形式コード ${refusal.format} (圧縮された音など)`, `of format code ${refusal.format} (compressed sound or the like)`];
      return [`この WAVE ファイルは ${what[0]} で、sonvex では扱えません。扱えるのは 8 ビットか 16 ビットの PCM だけです。次のコマンドで 16 ビット PCM にしてから入れてください (元のファイルは残しておいてください)。`,
        `This WAVE file is ${what[1]}, which sonvex does not take: it takes 8- or 16-bit PCM only. Make 16-bit PCM of it with this command, then put that in (keep the original).`,
        'sox INPUT.wav -b 16 -e signed-integer -t wavpcm plain.wav'];
    }
    case 'damaged':
      return ['WAVE ファイルが途中で切れているか、壊れています。パイプに書き出されたファイルなら、ヘッダーに書かれた長さが仮の値のままです。そのときは次のコマンドで直せます。',
        'The WAVE file is cut short or damaged. If it was written into a pipe, the length stored in its header is a placeholder; this command repairs it.',
        'sox --ignore-length INPUT.wav -t wavpcm fixed.wav'];
    default:
      return ['ファイルを読み込めませんでした。ファイルが移されたり消されたりしていないか確かめて、もう一度選んでください。',
        'The file could not be read. Check that it was not moved or removed, and choose it again.'];
  }
}

// A card's record: its file, its elements, its state and what it holds.
function makeJob(file) {
  const job = {
    id: jobs.length + 1, file, outName: outputNameOf(file.name), state: 'queued', worker: null,
    output: null, urls: [], players: [], redraw: null,
    track(url) { job.urls.push(url); return url; },
  };
  const card = element('section', 'file');
  card.dataset.name = file.name;
  card.dataset.out = job.outName;
  const heading = element('h2', 'name');
  heading.id = `file-${job.id}`;
  heading.tabIndex = -1;
  heading.append(element('bdi', null, file.name));
  card.setAttribute('aria-labelledby', heading.id);
  const status = bilingual('p', 'status', '順番を待っています', 'Waiting its turn');
  status.setAttribute('role', 'status');
  const bar = element('progress');
  bar.max = 1;
  bar.value = 0;
  bar.setAttribute('aria-label', `${file.name} の変換の進み具合 / conversion progress`);
  bar.hidden = true;
  const cancel = element('button', 'quiet cancel');
  cancel.type = 'button';
  fillBilingual(cancel, '取り消す', 'Cancel');
  cancel.addEventListener('click', () => finish(job, 'cancelled', '取り消しました。', 'Cancelled.'));
  card.append(heading, status, bar, cancel);
  Object.assign(job, { card, heading, status, bar, cancel });
  return job;
}

function finish(job, state, japanese, english) {
  if (FINAL_STATES.includes(job.state)) return;
  const wasRunning = job.state === 'running';
  job.state = state;
  if (job.worker) {
    job.worker.terminate();
    job.worker = null;
  }
  job.card.dataset.state = state;
  job.status.className = `status ${state}`;
  fillBilingual(job.status, japanese, english);
  job.bar.remove();
  job.cancel.remove();
  updateToolbar();
  if (wasRunning) startNext();
  if (!jobs.some((j) => j.state === 'queued' || j.state === 'running')) {
    // All is done: where nothing else has the focus, the topmost result
    // (the first of the newest files) takes it, which scrolls it into view.
    const active = document.activeElement;
    if (!active || active === document.body || active.id === 'chooser') {
      const top = results.querySelector('section.file h2');
      if (top) top.focus();
    }
  }
}

function showReport(job, m) {
  const streamBytes = (stream) => concat(m.report.filter(([s]) => s === stream).map(([, chunk]) => chunk));
  const report = element('pre', 'report', reportText(concat(m.report.map(([, chunk]) => chunk)), [job.file.name, job.outName]));
  report.dataset.stdout = base64Of(streamBytes(1));
  report.dataset.stderr = base64Of(streamBytes(2));
  report.dataset.status = String(m.status);
  const details = element('details', 'report-box');
  details.open = m.status !== 0;
  details.append(bilingual('summary', null, 'sonvex の報告', "sonvex's report (Japanese)"), report);
  job.card.append(details);
}

function done(job, m) {
  if (FINAL_STATES.includes(job.state)) return;  // cancelled meanwhile
  if (m.kind === 'failed') {
    finish(job, 'failed', 'ブラウザーのメモリが足りず、変換できませんでした。コマンドラインの sonvex を使ってください。',
      'The browser ran out of memory for this file. Use the command-line sonvex.');
    return;
  }
  if (m.status !== 0) {
    finish(job, 'refused', '変換できませんでした。', 'Not converted.');
    const [japanese, english, command] = refusalWords(m.refusal);
    const advice = bilingual('div', 'advice', japanese, english);
    if (command) {
      const line = element('pre', 'command');
      line.append(element('code', null, command));
      advice.append(line);
    }
    job.card.append(advice);
    showReport(job, m);
    return;
  }
  job.output = m.output;
  const layout = m.layout;
  const frames = layout ? layout.frames : 0;
  const rate = layout ? layout.sampleRate : 0;
  const unchanged = frames <= BLOCK_FRAMES;
  if (unchanged) {
    finish(job, 'unchanged',
      `変わっていません。${BLOCK_FRAMES} フレーム以下なので何も並べ替えられず、だれでもそのまま聞けます。`,
      `Unchanged: it has at most ${BLOCK_FRAMES} frames, so nothing was reordered and anyone can listen to it as it is.`);
    job.card.append(bilingual('p', 'note',
      `並べ替えが起きるのは ${BLOCK_FRAMES} フレームより長いファイルだけです (このファイルの ${rate} Hz では ${seconds(BLOCK_FRAMES, rate)} 秒より長いもの)。`,
      `Only a file longer than ${BLOCK_FRAMES} frames is reordered (longer than ${seconds(BLOCK_FRAMES, rate)} s at this file's ${rate} Hz).`));
  } else {
    finish(job, 'converted', '変換しました。', 'Converted.');
  }
  if (layout && layout.channels >= 3) {
    job.card.append(bilingual('p', 'note',
      `チャンネルが ${layout.channels} つあります。並べ替えたのは最初のチャンネルだけで、ほかのチャンネルは元のまま聞こえます。`,
      `It has ${layout.channels} channels: only the first is reordered; the others stay audible as they were.`));
  }
  const link = element('a', unchanged ? 'button download plain' : 'button download');
  link.href = job.track(URL.createObjectURL(job.output));
  link.download = job.outName;
  fillBilingual(link, unchanged ? `${job.outName} を保存 (中身は元のまま)` : `${job.outName} をダウンロード`,
    unchanged ? `Save ${job.outName} (unchanged inside)` : `Download ${job.outName}`);
  job.card.append(link);
  if (layout && frames > 0) {
    // The picture and the players follow in a task of their own, and the
    // picture is drawn once the card is laid out, in the next frame: each
    // step keeps the page answering when a large result arrives.
    const place = element('div', 'picture-place');
    job.card.append(place);
    setTimeout(() => {
      if (!job.output) return;
      place.replaceWith(picture(job, layout));
      requestAnimationFrame(() => { if (job.redraw) job.redraw(); });
    }, 0);
  }
  showReport(job, m);
}

function start(job) {
  job.state = 'running';
  fillBilingual(job.status, '変換しています…', 'Converting…');
  job.bar.hidden = false;
  const worker = new Worker(workerUrl);
  job.worker = worker;
  worker.onmessage = (event) => {
    const m = event.data;
    if (m.kind === 'progress') {
      if (m.total > 0) job.bar.value = m.done / m.total;
      return;
    }
    worker.terminate();
    job.worker = null;
    done(job, m);
  };
  worker.onerror = () => done(job, { kind: 'failed' });
  wasmModule.then((wasm) => {
    if (job.worker === worker) worker.postMessage({ file: job.file, outName: job.outName, wasm });
  });
}

function startNext() {
  for (;;) {
    const running = jobs.filter((j) => j.state === 'running');
    const next = jobs.find((j) => j.state === 'queued');
    if (!next || running.length >= RUNNING_AT_ONCE) return;
    const runningBytes = running.reduce((sum, j) => sum + j.file.size, 0);
    if (running.length > 0 && runningBytes + next.file.size > RUNNING_BYTES) return;
    start(next);
  }
}

function convertAll(list) {
  const added = [];
  for (const file of list) {
    const job = makeJob(file);
    jobs.push(job);
    added.push(job);
    if (file.size > LARGEST_FILE) {
      finish(job, 'refused', 'このファイルは大きすぎて、ブラウザーでは変換できません (1 GiB まで)。コマンドラインの sonvex を使ってください。',
        'This file is too large to convert in the browser (1 GiB at most). Use the command-line sonvex.');
    }
  }
  // The newest batch on top, in the order the files came.
  results.prepend(...added.map((j) => j.card));
  updateToolbar();
  startNext();
}

function release(job) {
  for (const p of job.players) {
    p.pause();
    p.removeAttribute('src');
    p.load();
  }
  for (const url of job.urls) URL.revokeObjectURL(url);
  job.urls = [];
  job.players = [];
  job.output = null;
  job.redraw = null;
  job.card.remove();
}

function finishedWithResult() {
  return jobs.filter((j) => j.output);
}

function updateToolbar() {
  const withResult = finishedWithResult();
  toolbar.hidden = jobs.length === 0;
  saveAll.disabled = withResult.length === 0;
  clearButton.disabled = !jobs.some((j) => FINAL_STATES.includes(j.state));
}

clearButton.addEventListener('click', () => {
  for (const job of jobs.filter((j) => FINAL_STATES.includes(j.state))) {
    release(job);
    jobs.splice(jobs.indexOf(job), 1);
  }
  toolbarStatus.textContent = '';
  updateToolbar();
  (jobs.length ? jobs[0].heading : document.getElementById('chooser')).focus();
});

// Unique names inside one archive: "name (2).wav" for a second one.
function archiveNames(list) {
  const taken = new Set();
  return list.map((job) => {
    let name = job.outName;
    for (let n = 2; taken.has(name); n++) name = job.outName.replace(/\.wav$/, ` (${n}).wav`);
    taken.add(name);
    return { name, blob: job.output };
  });
}

saveAll.addEventListener('click', () => {
  const entries = archiveNames(finishedWithResult());
  const total = entries.reduce((sum, e) => sum + e.blob.size, 0);
  if (total > LARGEST_ARCHIVE) {
    fillBilingual(toolbarStatus, '結果が合わせて 4 GiB を超えるので、1 つの ZIP にはできません。1 つずつ保存してください。',
      'The results come to more than 4 GiB, too much for one ZIP: save them one by one.');
    return;
  }
  saveAll.disabled = true;
  fillBilingual(toolbarStatus, 'ZIP を作っています…', 'Making the ZIP…');
  const worker = new Worker(zipWorkerUrl);
  worker.onmessage = (event) => {
    const m = event.data;
    if (m.kind === 'progress') return;
    worker.terminate();
    updateToolbar();
    if (m.kind !== 'done') {
      fillBilingual(toolbarStatus, 'ZIP を作れませんでした。1 つずつ保存してください。', 'The ZIP could not be made: save the results one by one.');
      return;
    }
    const url = URL.createObjectURL(m.archive);
    const link = element('a');
    link.href = url;
    link.download = 'sonvex-results.zip';
    document.body.append(link);
    link.click();
    link.remove();
    // The download has its own copy once it has started.
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    fillBilingual(toolbarStatus, `${entries.length} 個の結果を sonvex-results.zip に入れました。`, `Put ${entries.length} results into sonvex-results.zip.`);
  };
  worker.postMessage({ entries });
});

const drop = document.getElementById('drop');
const chooser = document.getElementById('chooser');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  convertAll(event.dataTransfer.files);
});
chooser.addEventListener('change', () => {
  convertAll(chooser.files);
  chooser.value = '';
});
// Colours follow the light or dark scheme; the pictures are drawn again.
matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => {
  for (const job of jobs) if (job.redraw) job.redraw();
});
document.body.dataset.ready = 'yes';
