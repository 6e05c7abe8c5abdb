// Runs the WASI build of sonvex under Node's WASI, as a command: the
// arguments after the module are the program's, the whole file system is
// open to it, and PWD tells it the working folder. Its exit status is the
// program's.
//
//   node --no-warnings tests/wasi-run.mjs build/wasi/sonvex.wasm IN.wav OUT.wav
import { readFileSync } from 'node:fs';
import v8 from 'node:v8';
import { WASI } from 'node:wasi';

// Node's fast calls into WASI keep the memory they saw first: once the
// module has grown its memory past 32 MiB, a write reads freed memory and
// Node dies of a bad access (status 139). Without them every call looks
// the memory up afresh. Set before the module is compiled.
v8.setFlagsFromString('--no-turbo-fast-api-calls');

const [modulePath, ...args] = process.argv.slice(2);
const wasi = new WASI({
  version: 'preview1',
  args: ['sonvex', ...args],
  env: { PWD: process.cwd() },
  preopens: { '/': '/' },
  returnOnExit: true,
});
const module = await WebAssembly.compile(readFileSync(modulePath));
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
process.exitCode = wasi.start(instance);
