#!/usr/bin/env bash
# Runs the end-to-end tests against another build of the program: the
# Windows build under Wine, or a Linux build for another processor under
# qemu-user. Exits 77, which CTest reports as skipped, when the program has
# not been built or its runner is not installed.
#
#   tests/other-build-e2e.sh RUNNER PROGRAM TEST_PROGRAM...
#
# RUNNER is wine, qemu-aarch64, qemu-s390x or node (the WASI build).
set -euo pipefail
runner=$1 program=$2
shift 2
if [ ! -e "$program" ]; then
  echo "skipped: $program has not been built (see README.md, Platforms)"
  exit 77
fi
if ! command -v "$runner" >/dev/null; then
  echo "skipped: $runner is not installed"
  exit 77
fi
program=$(realpath "$program")
case "$runner" in
  wine)
    # Twice: as on a Japanese Windows (system code page 932) and as on a
    # Western one (1252); Wine takes the code page from the locale. Each
    # has a fresh prefix, initialised first: Wine's first start prints
    # lines of its own on standard error, which would spoil the comparisons.
    for locale in ja_JP.UTF-8 en_US.UTF-8; do
      if ! LC_ALL=$locale locale charmap 2>/dev/null | grep -qx UTF-8; then
        echo "the locale $locale is missing: localedef -i ${locale%.*} -f UTF-8 $locale"
        exit 1
      fi
    done
    prefix=$(mktemp -d)
    trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$prefix"' EXIT
    export WINEDEBUG=-all SONVEX_CMD="wine $program" SONVEX_EOL=crlf
    for locale in ja_JP.UTF-8 en_US.UTF-8; do
      echo "== under Wine with LC_ALL=$locale"
      export LC_ALL=$locale WINEPREFIX="$prefix/$locale"
      wineboot -i >/dev/null 2>&1
      wineserver -w
      # One server for the whole run, so that no start of the program races
      # a server that is just shutting down.
      wineserver -p
      for test in "$@"; do
        "$test"
      done
      wineserver -k >/dev/null 2>&1 || true
    done
    ;;
  node)
    # Node's WASI runs the WebAssembly build as a command on the real file
    # system; what the sandbox lacks (signals, locks, FIFOs, permissions,
    # conversion in place) skips with its reason.
    export SONVEX_CMD="node --no-warnings $(dirname "$(realpath "$0")")/wasi-run.mjs $program" SONVEX_CMD_WASI=1
    for test in "$@"; do
      "$test"
    done
    ;;
  qemu-*)
    # qemu-user runs the program as a Linux process of this machine, so the
    # POSIX tests apply; those that need the host's own limits skip.
    export SONVEX_CMD="$runner $program" SONVEX_CMD_POSIX=1 SONVEX_CMD_EMULATED=1
    for test in "$@"; do
      "$test"
    done
    ;;
esac
