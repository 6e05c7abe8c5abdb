#!/usr/bin/env bash
# Benchmark: sonvex against the least a program can do for the same
# conversion (bench/reference.c: one read, each block reversed where it
# lies, one write) and against `cat IN > OUT` at sizes from a 46-byte file
# to 256 MiB (1 GiB with --large), and on a batch
# of 2000 files of 100 KiB, one process each, against that program and
# against `cat IN > OUT`; sonvex against cat on 256 MiB files per layout;
# what a user would use instead (sox's `reverse` and ffmpeg's `areverse`,
# which reverse the whole file); the peak resident memory of each; and the
# block reversal against memcpy (Google Benchmark, skipped with a note
# where it is missing). Every run writes a new file. Ratios are medians
# over measurements in which the programs alternate run by run, with the
# smallest and largest in brackets.
#
#   bench/run.sh                 the whole benchmark
#   bench/run.sh --large         also 1 GiB against the reference (needs ~4 GiB of disk)
#   bench/run.sh --near-limit    also convert a 3.9 GiB data chunk (needs ~12 GiB of disk)
#
# SONVEX (default build/default/sonvex, built first) names the program
# measured, to compare another build. PAIRS (default 9) sets the number of
# measurements per size, ROUNDS (default 5) those of the batch, OTHER_RUNS
# (default 3) the runs of sox and ffmpeg; BENCH_DIR (default build) the
# folder in which a new folder sonvex-bench.XXXXXX takes the inputs and
# outputs: up to about 1.5 GiB, removed at the end unless KEEP_BENCH_DATA=1.
set -euo pipefail
cd "$(dirname "$0")/.."

near_limit=0
large=0
for arg in "$@"; do
  case "$arg" in
    --near-limit) near_limit=1 ;;
    --large) large=1 ;;
    *) echo "usage: bench/run.sh [--large] [--near-limit]" >&2; exit 2 ;;
  esac
done
pairs=${PAIRS:-9}
rounds=${ROUNDS:-5}
other_runs=${OTHER_RUNS:-3}
bench_base=${BENCH_DIR:-build}

cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target sonvex sonvex_make_input sonvex_reference >/dev/null
reverse_bench=build/default/bench/sonvex_reverse_bench
if cmake --build --preset default --target help | grep sonvex_reverse_bench >/dev/null; then
  cmake --build --preset default -j"$(nproc)" --target sonvex_reverse_bench >/dev/null
else
  reverse_bench=""
fi
sonvex=${SONVEX:-build/default/sonvex}
make_input=build/default/bench/sonvex_make_input
reference=build/default/bench/sonvex_reference
mkdir -p "$bench_base"
# A folder of its own, so that removing it can never take anything else.
data_dir=$(mktemp -d "$bench_base/sonvex-bench.XXXXXX")
echo "Inputs and outputs go to $data_dir; $([ "${KEEP_BENCH_DATA:-0}" = 1 ] && echo "they are kept" ||
  echo "they are removed at the end (KEEP_BENCH_DATA=1 keeps them)")."
[ "${KEEP_BENCH_DATA:-0}" = 1 ] || trap 'rm -rf "$data_dir"' EXIT
echo "Machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), $(uname -sr)"
echo

now_ns() { date +%s%N; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Peak resident set size in KiB of one run of a command.
peak_kib() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# The median of a list of ratios, with the smallest and largest.
spread() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
  printf "%.3f (%.3f to %.3f)", m, v[1], v[NR] }'; }

# Runs a command with its output discarded and adds the microseconds it
# took to the variable named first. The clock is bash's own, so timing
# starts no process.
run_timed() {  # total_variable command...
  local -n total=$1
  shift
  local t0=${EPOCHREALTIME//[!0-9]/}
  "$@" >/dev/null 2>&1
  total=$(( total + ${EPOCHREALTIME//[!0-9]/} - t0 ))
}

cat_to() { cat "$1" >"$2"; }

# One step of a measurement: sonvex, the reference and cat each convert
# `in` into their own output, timed into the caller's s, r and c, the one
# at `lead` (0 to 2) first and the others in turn; with `settle` 1, a sync
# after each, so that none meets what another left to write back.
three_in_turn() {  # lead settle in sonvex_out reference_out cat_out
  local lead=$1 settle=$2 in=$3 step
  for step in 0 1 2; do
    case $(( (lead + step) % 3 )) in
      0) run_timed s "$sonvex" "$in" "$4" ;;
      1) run_timed r "$reference" "$in" "$5" ;;
      2) run_timed c cat_to "$in" "$6" ;;
    esac
    [ "$settle" = 1 ] && sync
  done
  return 0
}

# sonvex against the reference program and against cat on one file. The
# three alternate run by run, the lead rotating, so that all meet the same
# machine (its speed drifts by more than the differences measured); each
# run writes a new file into an empty folder, as when recordings are
# converted into new files. A measurement sums `reps` runs of each; short
# files are run many times per measurement. Emptying the folder, and
# writing back what a large run left in memory, are not timed.
against_floor() {  # label data_bytes
  local in="$data_dir/ref-$1.wav" dir="$data_dir/ref-$1-out" reps=1 to_ref=() to_cat=() i k s r c
  "$make_input" "$in" 16 2 "$2"
  [ "$2" -le $(( 1 << 20 )) ] && reps=100
  [ "$2" -le $(( 128 << 10 )) ] && reps=300
  mkdir -p "$dir"; "$reference" "$in" "$dir/warm.wav"; "$sonvex" "$in" "$dir/warm-s.wav" >/dev/null 2>&1
  cat "$in" >"$dir/warm-c.wav"
  for i in $(seq "$pairs"); do
    s=0 r=0 c=0
    rm -rf "$dir"; mkdir "$dir"; sync
    for k in $(seq "$reps"); do
      three_in_turn $(( (i + k) % 3 )) "$(( reps == 1 ))" "$in" "$dir/s$k.wav" "$dir/r$k.wav" "$dir/c$k.wav"
    done
    to_ref+=("$(awk -v a="$s" -v b="$r" 'BEGIN { print a / b }')")
    to_cat+=("$(awk -v a="$s" -v b="$c" 'BEGIN { print a / b }')")
  done
  printf '  %-8s sonvex / reference %s   sonvex / cat %s   (%d runs of each a measurement; last: sonvex %.3f ms a run)\n' "$1" \
    "$(printf '%s\n' "${to_ref[@]}" | spread)" "$(printf '%s\n' "${to_cat[@]}" | spread)" "$reps" \
    "$(awk -v n="$s" -v k="$reps" 'BEGIN { print n / k / 1e3 }')"
  rm -rf "$in" "$dir"
}

# A folder of 2000 files of 100 KiB converted into new folders one process
# each, by sonvex, by the reference program and by cat (`cat IN > OUT`),
# file by file in turn, the lead rotating, so that all three meet the same
# machine. Each round starts with empty folders, which is not timed.
batch() {
  local dir="$data_dir/batch" i n round s r c to_ref=() to_cat=()
  mkdir -p "$dir/in"
  "$make_input" "$dir/one.wav" 16 2 $(( 100 << 10 ))
  for i in $(seq 2000); do cp "$dir/one.wav" "$dir/in/$i.wav"; done
  for round in $(seq 0 "$rounds"); do  # round 0 warms up
    s=0 r=0 c=0 n=0
    rm -rf "$dir/s" "$dir/r" "$dir/c"; mkdir "$dir/s" "$dir/r" "$dir/c"; sync
    for f in "$dir"/in/*.wav; do
      i=${f##*/}
      three_in_turn $(( n++ % 3 )) 0 "$f" "$dir/s/$i" "$dir/r/$i" "$dir/c/$i"
    done
    [ "$round" = 0 ] && continue
    to_ref+=("$(awk -v a="$s" -v b="$r" 'BEGIN { print a / b }')")
    to_cat+=("$(awk -v a="$s" -v b="$c" 'BEGIN { print a / b }')")
  done
  printf '  sonvex / reference %s\n' "$(printf '%s\n' "${to_ref[@]}" | spread)"
  printf '  sonvex / cat       %s\n' "$(printf '%s\n' "${to_cat[@]}" | spread)"
  printf '  last round: sonvex %.2f s, reference %.2f s, cat %.2f s\n' "$(awk -v n="$s" 'BEGIN { print n / 1e6 }')" \
    "$(awk -v n="$r" 'BEGIN { print n / 1e6 }')" "$(awk -v n="$c" 'BEGIN { print n / 1e6 }')"
  rm -rf "$dir"
}

# The other tools on the same input, timed against the cat median (ms);
# each writes the same sample format as its input.
others() {  # name in cat_ms bits
  local in=$2 out="$data_dir/$1-other.wav" cat_ms=$3 codec
  [ "$4" = 8 ] && codec=pcm_u8 || codec=pcm_s16le
  local -A commands=(
    [sox]="sox $in $out reverse"
    [ffmpeg]="ffmpeg -nostdin -v error -y -i $in -af areverse -c:a $codec $out"
  )
  local tool
  for tool in sox ffmpeg; do
    if ! command -v "$tool" >/dev/null; then
      printf '  %-8s not installed: skipped\n' "$tool"
      continue
    fi
    local times=() t0 t1 ms peak
    for _ in $(seq "$other_runs"); do
      rm -f "$out"; sync
      t0=$(now_ns); ${commands[$tool]} >/dev/null 2>&1; t1=$(now_ns); times+=($(( t1 - t0 )))
    done
    ms=$(printf '%s\n' "${times[@]}" | median | awk '{ printf "%.1f", $1 / 1e6 }')
    peak=$(peak_kib ${commands[$tool]})
    printf '  %-8s %8s ms  ratio to cat %6.2f  peak RSS %7s MiB\n' "$tool" "$ms" \
      "$(awk -v a="$ms" -v b="$cat_ms" 'BEGIN { print a / b }')" "$(mib "$peak")"
    rm -f "$out"
  done
}

compare() {  # name bits channels data_bytes
  local name=$1 in="$data_dir/$1.wav" out="$data_dir/$1-out.wav" copy="$data_dir/$1-cat.wav"
  [ -f "$in" ] || "$make_input" "$in" "$2" "$3" "$4"
  cat "$in" >/dev/null  # into the page cache
  "$sonvex" "$in" "$out" >/dev/null 2>&1; cat "$in" >"$copy"  # warm up both outputs
  local cat_times=() sonvex_times=() t0 t1
  for _ in $(seq "$pairs"); do  # each writes a new file, with nothing left to write back
    rm -f "$copy" "$out"; sync
    t0=$(now_ns); cat "$in" >"$copy"; t1=$(now_ns); cat_times+=($(( t1 - t0 )))
    rm -f "$copy"; sync
    t0=$(now_ns); "$sonvex" "$in" "$out" >/dev/null 2>&1; t1=$(now_ns); sonvex_times+=($(( t1 - t0 )))
  done
  local cat_ms sonvex_ms ratios=() i
  cat_ms=$(printf '%s\n' "${cat_times[@]}" | median | awk '{ printf "%.1f", $1 / 1e6 }')
  sonvex_ms=$(printf '%s\n' "${sonvex_times[@]}" | median | awk '{ printf "%.1f", $1 / 1e6 }')
  for i in "${!cat_times[@]}"; do
    ratios+=("$(awk -v s="${sonvex_times[$i]}" -v c="${cat_times[$i]}" 'BEGIN { print s / c }')")
  done
  local ratio peak data_mib
  ratio=$(printf '%s\n' "${ratios[@]}" | median)
  rm -f "$out"
  peak=$(peak_kib "$sonvex" "$in" "$out")
  data_mib=$(( $4 / 1048576 ))
  printf '%s (data %d MiB)\n' "$name" "$data_mib"
  printf '  %-8s %8s ms\n' cat "$cat_ms"
  printf '  %-8s %8s ms  ratio to cat %6.2f  peak RSS %7s MiB (bound %.1f MiB: the data and 4.5 MiB)\n' \
    sonvex "$sonvex_ms" "$ratio" "$(mib "$peak")" "$(awk -v d="$data_mib" 'BEGIN { print d + 4.5 }')"
  rm -f "$out" "$copy"
  others "$name" "$in" "$cat_ms" "$2"
}

echo "== against the floor (the reference program: one read, each block reversed where it lies, one write) and cat,"
echo "   16-bit stereo, $pairs measurements, the three programs alternating run by run"
against_floor 46B 2
against_floor 100KiB $(( 100 << 10 ))
against_floor 1MiB $(( 1 << 20 ))
against_floor 16MiB $(( 16 << 20 ))
against_floor 256MiB $(( 256 << 20 ))
[ "$large" = 1 ] && against_floor 1GiB $(( 1 << 30 ))

echo
echo "== a batch of 2000 files of 100 KiB, one process each, $rounds rounds"
batch

echo
echo "== conversion against cat, $pairs alternating pairs, 256 MiB of data each"
size=$(( 256 * 1048576 ))
compare 16bit-stereo 16 2 "$size"
compare 8bit-mono 8 1 "$size"
compare 16bit-mono 16 1 "$size"

echo
echo "== block reversal against memcpy of the same bytes"
if [ -n "$reverse_bench" ]; then
  "$reverse_bench" --benchmark_min_time=0.5
else
  echo "Google Benchmark is not installed (libbenchmark-dev): skipped"
fi

if [ "$near_limit" = 1 ]; then
  echo
  echo "== near the format's limit: a 3.9 GiB data chunk"
  big=$(( 3900 * 1048576 ))
  in="$data_dir/near-limit.wav"
  [ -f "$in" ] || "$make_input" "$in" 16 2 "$big"
  peak=$(peak_kib "$sonvex" "$in" "$data_dir/near-limit-once.wav")
  "$sonvex" "$data_dir/near-limit-once.wav" "$data_dir/near-limit-twice.wav" >/dev/null 2>&1
  if cmp -s "$in" "$data_dir/near-limit-twice.wav" && ! cmp -s "$in" "$data_dir/near-limit-once.wav"; then
    echo "converted and restored: correct"
  else
    echo "near-limit conversion FAILED"; exit 1
  fi
  printf 'peak RSS %.1f MiB for %d MiB of data (bound %d MiB)\n' "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" 3900 3908
  rm -f "$in" "$data_dir/near-limit-once.wav" "$data_dir/near-limit-twice.wav"
fi
