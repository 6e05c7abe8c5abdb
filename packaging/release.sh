#!/usr/bin/env bash
# Builds the release files of the committed sources (HEAD) into OUT_DIR: the
# Debian package, the Windows ZIP, the browser page (one HTML file) and
# SHA256SUMS beside them.
#
#   packaging/release.sh OUT_DIR
#
# The files are the same byte for byte wherever and whenever they are built
# from one commit: the sources are exported from the commit into a fresh
# folder, every time stamp is the commit's date (SOURCE_DATE_EPOCH), and
# the permission bits do not depend on the caller's umask.
set -euo pipefail
out=$(realpath -m "${1:?usage: packaging/release.sh OUT_DIR}")
cd "$(dirname "$0")/.."
umask 022
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git archive --format=tar HEAD | tar -x -C "$work"
(
  cd "$work"
  cmake --preset default --no-warn-unused-cli -DSONVEX_TESTS=OFF -DSONVEX_BENCH=OFF >/dev/null
  cmake --build --preset default >/dev/null
  (cd build/default && cpack -G DEB >/dev/null)
  cmake --preset windows >/dev/null
  cmake --build --preset windows >/dev/null
  (cd build/windows && cpack -G ZIP >/dev/null)
  cmake --workflow --preset wasi >/dev/null
)
mkdir -p "$out"
version=$(sed -n 's/^project(sonvex VERSION \([0-9.]*\).*/\1/p' "$work/CMakeLists.txt")
cp "$work"/build/default/sonvex_*.deb "$work"/build/windows/sonvex-*-win64.zip "$out/"
cp "$work/build/wasi/web/index.html" "$out/sonvex-$version.html"
(cd "$out" && sha256sum sonvex_*.deb sonvex-*-win64.zip sonvex-*.html >SHA256SUMS)
cat "$out/SHA256SUMS"
