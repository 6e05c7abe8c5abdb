#!/bin/sh
# Runs the tests of one test program that need an unprivileged user, as
# nobody with a supplementary group (users), against the native program:
# as-nobody.sh SONVEX TEST_PROGRAM GTEST_FILTER. Skipped (77) where this
# is not root. Fails when the filter selects no test or any test skips,
# so the lane can never pass by testing nothing.
set -eu
sonvex=$1
program=$2
filter=$3
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
  echo "needs root and setpriv to become nobody"
  exit 77
fi
# The build may sit where nobody cannot reach, so the programs are copied.
lane=$(mktemp -d)
trap 'rm -rf "$lane"' EXIT
chmod 755 "$lane"
cp "$sonvex" "$program" "$lane/"
status=0
setpriv --reuid=65534 --regid=65534 --groups=100 \
  env SONVEX_CMD="$lane/$(basename "$sonvex")" SONVEX_CMD_POSIX=1 \
  "$lane/$(basename "$program")" --gtest_filter="$filter" >"$lane/log" 2>&1 || status=$?
cat "$lane/log"
[ "$status" = 0 ] || exit 1
grep -q '^\[  PASSED  \] [1-9]' "$lane/log" || { echo "the filter '$filter' selected no test"; exit 1; }
if grep -q 'SKIPPED \]' "$lane/log"; then echo "a test skipped as nobody"; exit 1; fi
