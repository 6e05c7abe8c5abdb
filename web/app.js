// The page: takes dropped or chosen WAVE files, converts each in a worker
// with the WebAssembly build of sonvex, and shows the program's report, a
// picture of which parts were reversed, and a download of the result.
// Nothing leaves the computer: the files are read and written in memory.

'use strict';

const BLOCK_FRAMES = 409600;
// A file must fit the browser's memory three times (the input, the
// program's copy of its data, the result) within WebAssembly's 4 GiB.
const LARGEST_FILE = 1024 * 1024 * 1024;

const wasmBytes = Uint8Array.from(atob(document.getElementById('sonvex-wasm').textContent.trim()), (c) => c.charCodeAt(0));
// Compiled once, off the main thread's critical path, and shared with every worker.
const wasmModule = WebAssembly.compile(wasmBytes);
const workerUrl = URL.createObjectURL(new Blob([document.getElementById('sonvex-worker').textContent], { type: 'text/javascript' }));

const results = document.getElementById('results');

function outputNameOf(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) + '-sonvex' + name.slice(dot) : name + '-sonvex.wav';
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
  made.append(element('span', 'ja', japanese), element('span', 'en', english));
  return made;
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

// The report is Shift_JIS, but file names in it are the bytes they were
// given as (UTF-8 here): those stretches are decoded as UTF-8.
function reportText(bytes, names) {
  const sjis = new TextDecoder('shift_jis');
  const utf8 = new TextDecoder();
  const encodedNames = names.map((n) => new TextEncoder().encode(n)).filter((n) => n.length > 0);
  let text = '';
  let plainStart = 0;
  for (let i = 0; i < bytes.length;) {
    const match = encodedNames.find((n) => n.every((b, k) => bytes[i + k] === b));
    if (match) {
      text += sjis.decode(bytes.subarray(plainStart, i)) + utf8.decode(match);
      i += match.length;
      plainStart = i;
    } else {
      i++;
    }
  }
  return text + sjis.decode(bytes.subarray(plainStart));
}

function seconds(frames, rate) {
  return (frames / rate).toFixed(2);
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

function picture(layout) {
  const figure = element('figure', 'picture');
  const canvas = element('canvas', 'waveform');
  const columns = layout.peaks.length / 2;
  canvas.width = columns;
  canvas.height = 160;
  const g = canvas.getContext('2d');
  const segments = segmentsOf(layout.frames);
  const xOf = (frame) => Math.round((frame / layout.frames) * columns);
  segments.forEach((s, i) => {
    g.fillStyle = s.reversed ? (i % 2 ? '#b9d3ff' : '#d6e5ff') : '#ffd9a0';
    g.fillRect(xOf(s.start), 0, xOf(s.end) - xOf(s.start), canvas.height);
  });
  g.fillStyle = '#1f2a44';
  const middle = canvas.height / 2;
  for (let c = 0; c < columns; c++) {
    const low = layout.peaks[c * 2];
    const high = layout.peaks[c * 2 + 1];
    const top = middle - high * (middle - 8);
    const bottom = middle - low * (middle - 8);
    g.fillRect(c, top, 1, Math.max(1, bottom - top));
  }
  g.strokeStyle = '#44506a';
  for (const s of segments.slice(1)) {
    g.beginPath();
    g.moveTo(xOf(s.start) + 0.5, 0);
    g.lineTo(xOf(s.start) + 0.5, canvas.height);
    g.stroke();
  }
  canvas.dataset.segments = JSON.stringify(segments.map((s) => ({ ...s, x0: xOf(s.start), x1: xOf(s.end) })));
  figure.append(canvas);

  const list = element('ul', 'segments');
  for (const s of segments) {
    const range = `${seconds(s.start, layout.sampleRate)}–${seconds(s.end, layout.sampleRate)}`;
    const item = s.reversed
      ? bilingual('li', 'reversed', `${range} 秒: 逆順 (聞き取りにくい)`, `${range} s: reversed`)
      : bilingual('li', 'kept', `${range} 秒: 元のまま (そのまま聞こえる)`, `${range} s: unchanged, audible as it was`);
    list.append(item);
  }
  figure.append(list);
  if (segments.length === 1) {
    figure.append(bilingual('p', 'note',
      `このファイルは ${BLOCK_FRAMES} フレーム以下なので、まったく変わりません。`,
      `This file has at most ${BLOCK_FRAMES} frames, so it stays exactly as it was.`));
  }
  return figure;
}

function convert(file) {
  const card = element('section', 'file');
  card.dataset.name = file.name;
  card.append(element('h2', 'name', file.name));
  const status = bilingual('p', 'status', '変換しています…', 'Converting…');
  const bar = element('progress');
  bar.max = 1;
  bar.value = 0;
  card.append(status, bar);
  results.prepend(card);

  const finish = (state, japanese, english) => {
    card.dataset.state = state;
    status.replaceWith(bilingual('p', 'status ' + state, japanese, english));
    bar.remove();
  };
  if (file.size > LARGEST_FILE) {
    finish('refused', 'このファイルは大きすぎて、ブラウザーでは変換できません (1 GiB まで)。コマンドラインの sonvex を使ってください。',
      'This file is too large to convert in the browser (1 GiB at most). Use the command-line sonvex.');
    return;
  }
  const outName = outputNameOf(file.name);
  const worker = new Worker(workerUrl);
  Promise.all([file.arrayBuffer(), wasmModule]).then(([bytes, wasm]) => {
    worker.onmessage = (event) => {
      const m = event.data;
      if (m.kind === 'progress') {
        bar.value = m.done / m.total;
        return;
      }
      worker.terminate();
      if (m.kind === 'failed') {
        finish('refused', 'ブラウザーのメモリが足りず、変換できませんでした。コマンドラインの sonvex を使ってください。',
          'The browser ran out of memory for this file. Use the command-line sonvex.');
        return;
      }
      const streamBytes = (stream) => concat(m.report.filter(([s]) => s === stream).map(([, chunk]) => chunk));
      const report = element('pre', 'report', reportText(concat(m.report.map(([, chunk]) => chunk)), [file.name, outName]));
      report.dataset.stdout = base64Of(streamBytes(1));
      report.dataset.stderr = base64Of(streamBytes(2));
      report.dataset.status = String(m.status);
      if (m.status !== 0) {
        finish('refused', 'このファイルは変換できませんでした。理由はプログラムのメッセージのとおりです。',
          'This file was not converted; the program says why below.');
        card.append(report);
        return;
      }
      finish('converted', '変換しました。', 'Converted.');
      const link = element('a', 'download');
      link.href = URL.createObjectURL(new Blob([m.output], { type: 'audio/wav' }));
      link.download = outName;
      link.append(element('span', 'ja', `${outName} をダウンロード`), element('span', 'en', `Download ${outName}`));
      card.append(link);
      if (m.layout) card.append(picture(m.layout));
      card.append(report);
    };
    worker.postMessage({ name: file.name, outName, bytes, wasm }, [bytes]);
  }, () => {
    worker.terminate();
    finish('refused', 'ファイルを読み込めませんでした (大きすぎるか、読めない場所にあります)。',
      'The file could not be read (too large, or not readable).');
  });
}

function convertAll(list) {
  for (const file of list) convert(file);
}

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
document.body.dataset.ready = 'yes';
