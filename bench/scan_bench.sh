#!/usr/bin/env bash
# Times the whole tool over a sweep of thread counts (-j 1, 2, 4, 8 and the
# default, which is the cores) against the floor program (bench/floor.cpp:
# the least a scan costs here) and other programs that read the same files,
# on trees made for the purpose:
#   small    many files of 4 KiB, single levels, warm and cold
#   nested   five times as many files of 1 KiB over 1,000 directories, -r,
#            warm, against the same files linked into one flat directory,
#            and check mode on it
#   single   few files of 16 MiB, single levels, warm (against hashing the
#            same bytes from memory on as many threads) and cold
#   chain    few full mip chains of 16 MiB, with and without -Y
#   mend     a flat pack of UPDATE_COUNT files of 1 KiB, every one repainted
#            after its table was made, and one of four times as many:
#            --update of every FAILED key against the check, per key
#   linear   nested trees of HUGE_COUNT files of 1 KiB, a tenth and a
#            hundredth as many, -r, against the floor: time and peak memory
#            per file
# then peak resident memory against its bound, and, where taskset is found,
# two cores against one. Each round runs every contender of a tree once, in
# turn (interleaved); figures are medians over the rounds, and ratios
# medians of each round's ratio. One tree exists at a time (at most 4.3 GB)
# and each is deleted when done with.
# Cold runs make the tree cold before each run with bench/evict, which
# drops the tree's file pages from the page cache and nothing else (its
# dentries, inodes and, on ext4, directory blocks stay cached). With
# MIPSTAMP_COLD=drop they empty the whole page cache instead, dentries and
# inodes too (root only, and it slows every other program: for a machine
# of one's own). Where the tree's pages can't be dropped (tmpfs), or with
# COLD_ROUNDS 0, cold runs are skipped.
# usage: bench/scan_bench.sh [BUILD_DIR [ROUNDS [SMALL_COUNT [LARGE_COUNT [COLD_ROUNDS [HUGE_COUNT
#                             [UPDATE_COUNT]]]]]]]
# The defaults are build, 7 rounds, 20000 files of 4 KiB, 200 chains of
# 16 MiB (and half as many single levels), ROUNDS cold rounds, HUGE_COUNT
# 50 times SMALL_COUNT (0 leaves the linear trees out), and UPDATE_COUNT
# SMALL_COUNT up to 16000.
# With MIPSTAMP_ONLY set to "cold", "linear" or "cold linear", only the
# small tree's cold rows, the linear rows, or both are run.
# With MIPSTAMP_BASELINE set to another build of the tool (today's main, say),
# that one is timed side by side where the tool is at its floor (-j 1, cold
# large files), and in mending UPDATE_COUNT keys.
# Needs a build with -DMIPSTAMP_BENCHMARKS=ON and GNU time; xxhsum (Debian's
# xxhash) is timed where it is found.
set -euo pipefail
build=${1:-build}
rounds=${2:-7}
small_count=${3:-20000}
large_count=${4:-200}
cold_rounds=${5:-$rounds}
huge_count=${6:-$((50 * small_count))}
# 4 x 16,000 stays below 65,536 files: past that the trees' textures, which
# differ in the bytes of their index, give thousands of repeated hashes.
update_count=${7:-$((small_count < 16000 ? small_count : 16000))}
tool=$build/mipstamp
floor=$build/bench/floor
maker=$build/tests/make_textures
nester=$build/bench/make_tree
hash_only=$build/bench/hash_only
evicter=$build/bench/evict
cold_mode=${MIPSTAMP_COLD:-evict}
only=${MIPSTAMP_ONLY:-}
baseline=${MIPSTAMP_BASELINE:-}
cores=$(nproc)
n=$((cores < 8 ? cores : 8))
single_count=$(((large_count + 1) / 2))
nested_count=$((5 * small_count))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/times"
: > "$work/table"
failures=""

have_xxhsum=no
if command -v xxhsum > /dev/null; then have_xxhsum=yes; fi
have_time=no
if [ -x /usr/bin/time ]; then have_time=yes; fi
have_taskset=no
if [ "$cores" -gt 2 ] && command -v taskset > /dev/null; then have_taskset=yes; fi
# Asked without writing, so that COLD_ROUNDS 0 leaves the page cache alone;
# whether a tree's pages can be dropped is asked of each tree (canMakeCold).
can_cold=no
if [ "$cold_rounds" -gt 0 ] && [ -x "$evicter" ]; then
  if [ "$cold_mode" != drop ] || [ -w /proc/sys/vm/drop_caches ]; then can_cold=yes; fi
fi

# The thread counts of the sweep below the cores; the default stands for the cores.
sweep=()
for j in 1 2 4 8; do
  if [ "$j" -lt "$cores" ]; then sweep+=("$j"); fi
done

# The contenders: a name, and the command it runs.
declare -A command_of

# Names contender $1 as the command "${@:2}".
contender() {
  local name=$1
  shift
  command_of[$name]=$(printf '%q ' "$@")
}

# Names the sweep's contenders $1.j1, $1.j2, ... and $1.default: the tool with
# options "${@:2}".
sweepContenders() {
  local prefix=$1 j
  shift
  for j in "${sweep[@]}"; do contender "$prefix.j$j" "$tool" -j "$j" "$@"; done
  contender "$prefix.default" "$tool" "$@"
}

# The names that sweepContenders gave for prefix $1.
sweepNames() {
  local j
  for j in "${sweep[@]}"; do printf '%s ' "$1.j$j"; done
  printf '%s\n' "$1.default"
}

# Empties the page cache, dentries and inodes, then reads the programs back
# in, so that only the tree is cold.
dropCaches() {
  sync
  echo 3 > /proc/sys/vm/drop_caches
  "$tool" --version > /dev/null
  "$floor" -t 1 "$work/times" > /dev/null
}

# Makes tree $1 cold: its pages dropped, or with MIPSTAMP_COLD=drop the
# whole page cache emptied.
makeCold() {
  if [ "$cold_mode" = drop ]; then dropCaches; else "$evicter" "$1" > /dev/null; fi
}

# Makes tree $1 cold and says how many of its pages are left cached; true
# when at most 1% are, so that its cold rows mean something.
canMakeCold() {
  local left
  makeCold "$1"
  left=$("$evicter" -c "$1")
  echo "== $(basename "$1") made cold ($cold_mode): $left"
  awk '{ exit !($2 * 100 <= $4) }' <<< "$left"
}

# Runs $2 rounds of the contenders named "${@:3}", each once a round in
# turn, the tree $dir made cold before each run when $1 is "cold"; appends
# each run's microseconds, output discarded, to its contender's times.
runRounds() {
  local temperature=$1 count=$2 round name start end
  shift 2
  for ((round = 1; round <= count; ++round)); do
    for name in "$@"; do
      if [ "$temperature" = cold ]; then makeCold "$dir"; fi
      start=${EPOCHREALTIME/./}
      eval "${command_of[$name]}" > /dev/null 2>&1 || failures+=" $name"
      end=${EPOCHREALTIME/./}
      echo $((end - start)) >> "$work/times/$name"
    done
  done
}

# Appends hash_only's time on $2 threads over files "${@:3}", in
# microseconds, to contenders $1.levels (the levels the tool reports with
# -Y) and $1.all (every texel byte).
hashed() {
  local name=$1 threads=$2 levels all
  shift 2
  read -r levels all _ < <("$hash_only" -t "$threads" "$@")
  awk -v t="$levels" 'BEGIN { printf "%d\n", t * 1e6 }' >> "$work/times/$name.levels"
  awk -v t="$all" 'BEGIN { printf "%d\n", t * 1e6 }' >> "$work/times/$name.all"
}

# The median of the numbers in file $1 (the lower one of an even count).
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The median in seconds of contender $1.
seconds() { awk -v t="$(median "$work/times/$1")" 'BEGIN { printf "%.4f", t / 1e6 }'; }

# The median microseconds of contender $1 per item of $2, to $3 places.
perItem() { awk -v t="$(median "$work/times/$1")" -v c="$2" -v p="$3" 'BEGIN { printf "%.*f", p, t / c }'; }

# The median over rounds of contender $1's time over contender $2's.
ratio() {
  paste "$work/times/$1" "$work/times/$2" | awk '{ printf "%.6f\n", $1 / $2 }' > "$work/ratio"
  awk -v r="$(median "$work/ratio")" 'BEGIN { printf "%.3f", r }'
}

# The contender among "$@" with the least median time.
fastest() {
  local name best="" best_time=""
  for name in "$@"; do
    local t
    t=$(median "$work/times/$name")
    if [ -z "$best" ] || [ "$t" -lt "$best_time" ]; then
      best=$name
      best_time=$t
    fi
  done
  echo "$best"
}

# Adds a row to the table: what, the figure, and the target as an upper
# limit with its wording (none when empty), and a goal beyond it.
row() {
  local what=$1 figure=$2 limit=${3:-} wording=${4:-} goal=${5:-} verdict=""
  if [ -n "$limit" ]; then
    verdict=$(awk -v f="$figure" -v l="$limit" 'BEGIN { print (f <= l ? "met" : "NOT met") }')
    if [ -n "$goal" ]; then
      verdict+=$(awk -v f="$figure" -v g="$goal" 'BEGIN { print (f <= g ? ", goal met" : ", goal not") }')
    fi
  fi
  printf '| %s | %s | %s | %s |\n' "$what" "$figure" "$wording" "$verdict" >> "$work/table"
}

# A limit of $1 / ($2 x $3), to 3 places.
quotient() { awk -v a="$1" -v b="$2" -v c="${3:-1}" 'BEGIN { printf "%.3f", a / (b * c) }'; }

# Prints the median time of each contender named, under a heading $1.
report() {
  local heading=$1 name
  shift
  echo "== $heading"
  for name in "$@"; do printf '  %-28s %s s\n' "$name" "$(seconds "$name")"; done
}

# Adds one row for a case, $1, with the ratio of each contender of "${@:3}"
# to contender $2: the issue's table, one line.
ratioRow() {
  local what=$1 base=$2 name parts=""
  shift 2
  for name in "$@"; do parts+="${parts:+, }${name#*.} $(ratio "$name" "$base")"; done
  row "$what, time / ${base#*.}" "$parts"
}

# Peak resident KiB of "$@".
peak() { { /usr/bin/time -f %M "$@" 2>&1 > /dev/null || true; } | tail -n 1; }

# The bound on peak resident KiB for $1 threads and $2 files listed.
bound() { awk -v t="$1" -v f="$2" 'BEGIN { printf "%d", 2048 + 512 * t + 64 * f / 1024 }'; }

# Adds the peak row of `mipstamp "${@:4}"` ($1 says what), with the bound
# for $2 threads and $3 files listed.
peakRow() {
  local what=$1 threads=$2 listed=$3 limit
  shift 3
  [ "$have_time" = yes ] || return 0
  limit=$(bound "$threads" "$listed")
  row "peak resident KiB, $what" "$(peak "$tool" "$@")" "$limit" \
    "<= $limit (2 MiB + 0.5 MiB x $threads + 64 B x $listed)"
}

# Checks that one thread and the default give the same output, stdout and
# stderr, on tree $1 (options "${@:2}"), and tells of messages.
sameOutput() {
  local dir=$1 lines
  shift
  "$tool" -j 1 "$@" "$dir" > "$work/out.1" 2> "$work/err.1" || true
  "$tool" "$@" "$dir" > "$work/out.n" 2> "$work/err.n" || true
  if ! cmp -s "$work/out.1" "$work/out.n" || ! cmp -s "$work/err.1" "$work/err.n"; then
    failures+=" output-differs:$(basename "$dir")"
  fi
  lines=$(wc -l < "$work/err.n")
  if [ "$lines" -ne 0 ]; then echo "== $(basename "$dir"): $lines lines on standard error"; fi
}

# The default thread count for $1 files: the cores, at most 16 and at most the files.
defaultThreads() {
  local t=$((cores < 16 ? cores : 16))
  echo $(($1 < t ? $1 : t))
}

# Rows, labelled $2, for the sweep of prefix $1 and the floors "${@:4}"
# against floor contender $3: each one's ratio, the default against the
# fastest of the sweep, and the seconds.
sweepRows() {
  local prefix=$1 label=$2 base=$3 names best name
  shift 3
  read -ra names < <(sweepNames "$prefix")
  ratioRow "$label" "$base" "${names[@]}" "$@"
  best=$(fastest "${names[@]}")
  row "$label, default / the fastest of the sweep (${best#*.})" \
    "$(ratio "${names[-1]}" "$best")" 1.05 "<= 1.05"
  for name in "${names[@]}" "$base" "$@"; do row "$label, ${name#*.}, seconds" "$(seconds "$name")"; done
}

# Writes the small tree into $dir: SMALL_COUNT single levels of 4 KiB.
makeSmallTree() {
  mkdir "$dir"
  "$maker" tree "$dir" "$small_count" 64 64 single # 4 KiB of texels each
  sync
}

# What the block device under tree $dir did in one run of contender $1 on
# the tree made cold, from its counters (shared with every other program
# on the machine): reads a file of $2, and the mean reads in flight, in a
# row labelled $3.
deviceRow() {
  local name=$1 count=$2 label=$3 stat start end
  local -a before after
  stat=/sys/dev/block/$(stat -c '%Hd:%Ld' "$dir")/stat
  [ -r "$stat" ] || return 0
  makeCold "$dir"
  read -ra before < "$stat"
  start=${EPOCHREALTIME/./}
  eval "${command_of[$name]}" > /dev/null 2>&1 || true
  end=${EPOCHREALTIME/./}
  read -ra after < "$stat"
  # Fields 1 and 4: reads completed, and the milliseconds they took, summed.
  row "$label, ${name#small.cold.}, device reads a file; mean reads in flight" \
    "$(awk -v r=$((after[0] - before[0])) -v t=$((after[3] - before[3])) -v c="$count" -v e=$((end - start)) \
      'BEGIN { printf "%.2f; %.1f", r / c, t * 1000 / e }')"
}

# The small tree's cold rows, on the tree in $dir: the sweep against the
# floor's open, read and close, and against 128 threads of it, which keep
# a disk's queue about as full as the tool's hints do, each run on a tree
# made cold.
coldSmallRows() {
  local label name names
  if [ "$can_cold" = no ] || ! canMakeCold "$dir"; then
    echo "== small, cold runs skipped: COLD_ROUNDS is 0, or the tree's pages can't be dropped here"
    return 0
  fi
  sweepContenders small.cold -Y "$dir"
  contender small.cold.floor "$floor" -t "$n" "$dir"
  contender small.cold.floorP "$floor" -P -t "$n" "$dir"
  contender small.cold.floor128 "$floor" -t 128 "$dir"
  names=($(sweepNames small.cold) small.cold.floor small.cold.floorP small.cold.floor128)
  runRounds cold "$cold_rounds" "${names[@]}"
  report "small, cold ($cold_mode), load $(cut -d' ' -f1-3 /proc/loadavg)" "${names[@]}"
  label="small: $small_count x 4 KiB cold ($cold_mode)"
  ratioRow "$label" small.cold.floor $(sweepNames small.cold) small.cold.floorP small.cold.floor128
  row "$label, default / floor -t $n" "$(ratio small.cold.default small.cold.floor)" 0.45 "<= 0.45"
  row "$label, default / floor -t 128 (some 100 reads in flight)" \
    "$(ratio small.cold.default small.cold.floor128)" 1.05 "<= 1.05"
  for name in "${names[@]}"; do
    row "$label, ${name#small.cold.}, seconds" "$(seconds "$name")"
  done
  for name in small.cold.default small.cold.floor small.cold.floor128; do deviceRow "$name" "$small_count" "$label"; done
}

# The linear rows: nested trees of HUGE_COUNT / 100, HUGE_COUNT / 10 and
# HUGE_COUNT files of 1 KiB over up to 1,000 directories, -r, warm, beside
# the floor: time and peak memory per file; then the largest tree's time
# per file against each smaller one's, and the memory each file adds.
linearRows() {
  local count directories label name names limit i
  local -a counts=($((huge_count / 100)) $((huge_count / 10)) "$huge_count")
  local -A peak_of
  [ "$huge_count" -gt 0 ] || return 0
  for count in "${counts[@]}"; do
    dir=$work/linear
    "$nester" "$dir" "$count" 10 3 32 32
    sync
    find "$dir" -name '*.bmp' -exec cat {} + > /dev/null
    contender "linear$count.jN" "$tool" -j "$n" -r "$dir"
    contender "linear$count.default" "$tool" -r "$dir"
    contender "linear$count.floor" "$floor" -r -t "$n" "$dir"
    contender "linear$count.floorP" "$floor" -r -P -t "$n" "$dir"
    names=("linear$count.jN" "linear$count.default" "linear$count.floor" "linear$count.floorP")
    runRounds warm "$rounds" "${names[@]}"
    directories=$(find "$dir" -mindepth 3 -type d | wc -l)
    label="linear: $count x 1 KiB in $directories directories, -r"
    report "$label, warm, load $(cut -d' ' -f1-3 /proc/loadavg)" "${names[@]}"
    ratioRow "$label" "linear$count.floor" "linear$count.jN" "linear$count.default" "linear$count.floorP"
    for name in "${names[@]}"; do
      row "$label, ${name#*.}, microseconds per file" "$(perItem "$name" "$count" 3)"
    done
    if [ "$have_time" = yes ]; then
      peak_of[$count]=$(peak "$tool" -r "$dir")
      limit=$(bound "$(defaultThreads "$count")" "$count")
      row "peak resident KiB, $count x 1 KiB, -r, default" "${peak_of[$count]}" "$limit" "<= $limit (the bound)"
      row "peak resident KiB, $count x 1 KiB, -r, floor -r -P -t $n" "$(peak "$floor" -r -P -t "$n" "$dir")"
    fi
    rm -rf "$dir"
  done
  for count in "${counts[@]:0:2}"; do
    for name in jN default; do
      row "linear: time per file at $huge_count files / at $count, $name" \
        "$(quotient "$(perItem "linear$huge_count.$name" "$huge_count" 6)" \
          "$(perItem "linear$count.$name" "$count" 6)")" 1.25 "<= 1.25 (linear)"
    done
  done
  # Below some 100,000 files the pages that a peak rounds to outweigh the files.
  [ "$have_time" = yes ] && [ "$huge_count" -ge 100000 ] || return 0
  for ((i = 0; i < 2; ++i)); do
    local from=${counts[i]} to=${counts[i + 1]}
    row "linear: peak resident bytes each file adds, $from to $to files" \
      "$(awk -v a="${peak_of[$from]}" -v b="${peak_of[$to]}" -v f="$from" -v t="$to" \
        'BEGIN { printf "%.1f", (b - a) * 1024 / (t - f) }')" 64 "<= 64 (the bound's 64 B a file)"
  done
}

# Prints the table of figures, and fails when a run did.
finish() {
  echo "== figures (load at the end $(cut -d' ' -f1-3 /proc/loadavg))"
  echo "| what | figure | target | |"
  echo "|---|---|---|---|"
  cat "$work/table"
  if [ -n "$failures" ]; then
    echo "runs that failed:$failures" >&2
    exit 1
  fi
}

echo "== machine: $cores cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')), N = $n," \
  "load $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds, $cold_rounds cold"

# Only the rows asked for: the small tree made for its cold rows alone.
if [ -n "$only" ]; then
  if [[ " $only " == *" cold "* ]]; then
    dir=$work/small
    makeSmallTree
    coldSmallRows
    rm -rf "$dir"
  fi
  if [[ " $only " == *" linear "* ]]; then linearRows; fi
  finish
  exit 0
fi

# Many small files, warm and cold, and on two cores.
dir=$work/small
makeSmallTree
files=("$dir"/*.bmp)
sameOutput "$dir" -Y
cat "${files[@]}" > /dev/null
sweepContenders small -Y "$dir"
contender small.floor "$floor" -t "$n" "$dir"
contender small.floorP "$floor" -P -t "$n" "$dir"
contender small.floorO "$floor" -O -t "$n" "$dir"
contender small.floorOP "$floor" -O -P -t "$n" "$dir"
contender small.cat cat "${files[@]}"
names=($(sweepNames small) small.floor small.floorP small.floorO small.floorOP small.cat)
if [ "$have_xxhsum" = yes ]; then
  contender small.xxhsum xxhsum -H0 "${files[@]}"
  names+=(small.xxhsum)
fi
if [ -n "$baseline" ]; then
  contender small.baseline.j1 "$baseline" -j 1 -Y "$dir"
  names+=(small.baseline.j1)
fi
if [ "$have_taskset" = yes ]; then
  contender small.2cores.j1 taskset -c 0,1 "$tool" -j 1 -Y "$dir"
  contender small.2cores.default taskset -c 0,1 "$tool" -Y "$dir"
  names+=(small.2cores.j1 small.2cores.default)
fi
runRounds warm "$rounds" "${names[@]}"
report "small, warm: ${#files[@]} files of $(stat -c %s "${files[0]}") bytes" "${names[@]}"
label="small: $small_count x 4 KiB warm"
peers=(small.floorP small.floorO small.floorOP small.cat)
if [ "$have_xxhsum" = yes ]; then peers+=(small.xxhsum); fi
sweepRows small "$label" small.floor "${peers[@]}"
row "$label, default / floor -P -t $n" "$(ratio small.default small.floorP)" 0.85 "<= 0.85 (goal 0.75)" 0.75
if [ -n "$baseline" ]; then
  row "$label, -j 1 / the baseline's -j 1" "$(ratio small.j1 small.baseline.j1)" 1.05 "<= 1.05"
fi
if [ "$have_taskset" = yes ]; then
  row "$label, on 2 cores (taskset): default / -j 1" "$(ratio small.2cores.default small.2cores.j1)" 1 "<= 1"
fi
peakRow "$small_count x 4 KiB, default" "$(defaultThreads "$small_count")" "$small_count" -Y "$dir"

coldSmallRows
rm -rf "$dir"

# Recursion, against the floors and one flat directory of the same files;
# check mode against the scan.
dir=$work/nested
"$nester" "$dir" "$nested_count" 10 3 32 32 "$work/flat" # 1 KiB of texels each
sync
sameOutput "$dir" -r
find "$dir" -name '*.bmp' -exec cat {} + > /dev/null
"$tool" -r "$dir" > "$work/nested.table" 2> /dev/null || true
sweepContenders nested -r "$dir"
contender nested.floor "$floor" -r -t "$n" "$dir"
contender nested.floorP "$floor" -r -P -t "$n" "$dir"
contender nested.floorO "$floor" -r -O -t "$n" "$dir"
contender nested.floorOP "$floor" -r -O -P -t "$n" "$dir"
contender nested.flat.j1 "$tool" -j 1 "$work/flat"
contender nested.flat.default "$tool" "$work/flat"
contender nested.check.j1 "$tool" -j 1 -c "$work/nested.table"
contender "nested.check.j$n" "$tool" -j "$n" -c "$work/nested.table"
contender nested.check.default "$tool" -c "$work/nested.table"
names=($(sweepNames nested) nested.floor nested.floorP nested.floorO nested.floorOP nested.flat.j1 nested.flat.default
  nested.check.j1 "nested.check.j$n" nested.check.default)
if [ "$have_xxhsum" = yes ]; then
  contender nested.xxhsum sh -c 'find "$1" -name "*.bmp" -print0 | xargs -0 xxhsum -H0' sh "$dir"
  names+=(nested.xxhsum)
fi
runRounds warm "$rounds" "${names[@]}"
per_directory=$(((nested_count + 999) / 1000))
directories=$(((nested_count + per_directory - 1) / (per_directory > 0 ? per_directory : 1)))
report "nested, warm: $nested_count files of 1 KiB in $directories directories, and flat" "${names[@]}"
label="nested: $nested_count x 1 KiB in $directories directories, -r, warm"
peers=(nested.floorP nested.floorO nested.floorOP)
if [ "$have_xxhsum" = yes ]; then peers+=(nested.xxhsum); fi
sweepRows nested "$label" nested.floor "${peers[@]}"
row "$label, default / floor -r -P -t $n" "$(ratio nested.default nested.floorP)" 0.85 "<= 0.85 (goal 0.75)" 0.75
row "$label, -r / flat, -j 1" "$(ratio nested.j1 nested.flat.j1)" 1.05 "<= ~1.0 (1.05)"
row "$label, -r / flat, default" "$(ratio nested.default nested.flat.default)" 1.05 "<= ~1.0 (1.05)"
row "$label, check / scan, -j 1" "$(ratio nested.check.j1 nested.j1)"
if [ -e "$work/times/nested.j$n" ]; then
  row "$label, check / scan, -j $n" "$(ratio "nested.check.j$n" "nested.j$n")" 1.1 "<= 1.1"
fi
row "$label, check / scan, default" "$(ratio nested.check.default nested.default)" 1.1 "<= 1.1"
for name in nested.j1 nested.default nested.check.default; do
  row "$label, ${name#nested.}, microseconds per file" \
    "$(awk -v t="$(median "$work/times/$name")" -v c="$nested_count" 'BEGIN { printf "%.2f", t / c }')"
done
peakRow "$nested_count x 1 KiB, -r, default" "$(defaultThreads "$nested_count")" "$nested_count" -r "$dir"
if [ "$have_time" = yes ]; then
  # Check mode at the default and at -j N, against the scan at the same.
  for threads in default "$n"; do
    options=()
    if [ "$threads" != default ]; then options=(-j "$threads"); fi
    scan_peak=$(peak "$tool" "${options[@]}" -r "$dir")
    check_peak=$(peak "$tool" "${options[@]}" -c "$work/nested.table")
    row "peak resident KiB, $nested_count x 1 KiB, ${options[*]:-default}, check / scan ($check_peak / $scan_peak)" \
      "$(quotient "$check_peak" "$scan_peak")" 1.5 "<= 1.5"
  done
fi
rm -rf "$dir" "$work/flat"

# Mending many keys: a flat pack of UPDATE_COUNT files of 1 KiB, then four
# times as many, every texture repainted after its table was made, so that
# every key is FAILED; each run mends a fresh copy of that table. The time
# per key must not grow with the keys.
for count in "$update_count" $((4 * update_count)); do
  dir=$work/mend
  "$maker" tree "$dir" "$count" 32 32 single
  "$tool" "$dir" > "$work/mend.table" 2> /dev/null
  "$maker" tree "$dir" "$count" 32 32 repainted
  sync
  find "$dir" -name '*.bmp' -exec cat {} + > /dev/null
  # Each FAILED key makes the check exit 1; the mend exits 0 once every key is OK.
  contender "mend$count.check" sh -c '"$1" -c "$2" "$3"; [ $? -eq 1 ]' sh "$tool" "$work/mend.table" "$dir"
  contender "mend$count.update" sh -c 'cp "$2" "$3" && "$1" -c "$3" --update "$4"' sh \
    "$tool" "$work/mend.table" "$work/mend.copy" "$dir"
  names=("mend$count.check" "mend$count.update")
  if [ -n "$baseline" ] && [ "$count" = "$update_count" ]; then
    contender "mend$count.baseline.update" sh -c 'cp "$2" "$3" && { "$1" -c "$3" --update "$4" || true; }' sh \
      "$baseline" "$work/mend.table" "$work/mend.copy" "$dir"
    names+=("mend$count.baseline.update")
  fi
  runRounds warm "$rounds" "${names[@]}"
  report "mend, warm: $count FAILED keys of 1 KiB" "${names[@]}"
  label="mend: $count FAILED keys, warm"
  row "$label, --update / the check" "$(ratio "mend$count.update" "mend$count.check")"
  for name in "mend$count.check" "mend$count.update"; do
    row "$label, ${name#*.}, microseconds per key" "$(perItem "$name" "$count" 2)"
  done
  if [ -n "$baseline" ] && [ "$count" = "$update_count" ]; then
    row "$label, --update / the baseline's" "$(ratio "mend$count.update" "mend$count.baseline.update")"
  fi
  rm -rf "$dir"
done
row "mend: --update, time per key at $((4 * update_count)) keys / at $update_count" \
  "$(quotient "$(perItem "mend$((4 * update_count)).update" $((4 * update_count)) 6)" \
    "$(perItem "mend$update_count.update" "$update_count" 6)")" 1.25 "<= 1.25 (linear)"

# Few large single levels, warm and cold.
dir=$work/single
mkdir "$dir"
"$maker" tree "$dir" "$single_count" 4096 4096 single # 16 MiB each
sync
files=("$dir"/*.bmp)
sameOutput "$dir" -Y
cat "${files[@]}" > /dev/null
sweepContenders single -Y "$dir"
contender single.floorP "$floor" -P -t "$n" "$dir"
contender single.floorPm "$floor" -P -m -t "$n" "$dir"
names=($(sweepNames single) single.floorP single.floorPm)
runRounds warm "$rounds" "${names[@]}"
default_threads=$(defaultThreads "$single_count")
for ((round = 1; round <= rounds; ++round)); do
  hashed single.hash1 1 "${files[@]}"
  hashed single.hashN "$n" "${files[@]}"
  hashed single.hashD "$default_threads" "${files[@]}"
done
report "single, warm: ${#files[@]} files of $(stat -c %s "${files[0]}") bytes" "${names[@]}" \
  single.hash1.all single.hashN.all single.hashD.all
label="single: $single_count x 16 MiB warm"
ratioRow "$label" single.hashD.all "${names[@]}"
row "$label, default / hashing alone on as many threads ($default_threads)" \
  "$(ratio single.default single.hashD.all)" 1.1 "<= 1.1"
if [ -n "${sweep[*]}" ] && [ "${sweep[-1]}" = "$n" ]; then
  row "$label, -j $n / hashing alone on $n threads" "$(ratio "single.j$n" single.hashN.all)"
fi
row "$label, -j 1 / hashing alone" "$(ratio single.j1 single.hash1.all)" 1.05 "<= 1.05"
row "$label, default / floor -P -t $n" "$(ratio single.default single.floorP)" 0.75 "<= 0.75"
row "$label, floor -P -m -t $n (mapped) / floor -P -t $n" "$(ratio single.floorPm single.floorP)"
for name in "${names[@]}" single.hash1.all single.hashN.all single.hashD.all; do
  row "$label, ${name#single.}, seconds" "$(seconds "$name")"
done
peakRow "$single_count x 16 MiB single levels, default" "$default_threads" "$single_count" -Y "$dir"

if [ "$can_cold" = yes ] && canMakeCold "$dir"; then
  contender single.cold.j1 "$tool" -j 1 -Y "$dir"
  contender single.cold.default "$tool" -Y "$dir"
  names=(single.cold.j1 single.cold.default)
  if [ -n "$baseline" ]; then
    contender single.cold.baseline.j1 "$baseline" -j 1 -Y "$dir"
    contender single.cold.baseline.default "$baseline" -Y "$dir"
    names+=(single.cold.baseline.j1 single.cold.baseline.default)
  fi
  runRounds cold "$cold_rounds" "${names[@]}"
  report "single, cold ($cold_mode), load $(cut -d' ' -f1-3 /proc/loadavg)" "${names[@]}"
  label="single: $single_count x 16 MiB cold ($cold_mode)"
  row "$label, default / -j 1" "$(ratio single.cold.default single.cold.j1)"
  if [ -n "$baseline" ]; then
    row "$label, -j 1 / the baseline's" "$(ratio single.cold.j1 single.cold.baseline.j1)" 1.05 "<= 1.05"
    row "$label, default / the baseline's" "$(ratio single.cold.default single.cold.baseline.default)" 1.05 \
      "<= 1.05"
  fi
  for name in "${names[@]}"; do row "$label, ${name#single.cold.}, seconds" "$(seconds "$name")"; done
fi
rm -rf "$dir"

# Full mip chains, with and without the 16-wide level.
dir=$work/chain
mkdir "$dir"
"$maker" tree "$dir" "$large_count" 4096 3072 chain # 16 MiB each, a full chain
sync
files=("$dir"/*.bmp)
sameOutput "$dir" -Y
cat "${files[@]}" > /dev/null
contender chain.Y.j1 "$tool" -j 1 -Y "$dir"
contender chain.Y.default "$tool" -Y "$dir"
contender chain.j1 "$tool" -j 1 "$dir"
runRounds warm "$rounds" chain.Y.j1 chain.Y.default chain.j1
for ((round = 1; round <= rounds; ++round)); do hashed chain.hash 1 "${files[@]}"; done
report "chain, warm: ${#files[@]} files of $(stat -c %s "${files[0]}") bytes" \
  chain.Y.j1 chain.Y.default chain.j1 chain.hash.levels chain.hash.all
label="chain: $large_count x 16 MiB full chains warm"
row "$label, -Y -j 1 / hashing the levels reported" "$(ratio chain.Y.j1 chain.hash.levels)" 1.3 "<= 1.3"
row "$label, -Y -j 1 / hashing every texel byte" "$(ratio chain.Y.j1 chain.hash.all)"
row "$label, -Y default / -Y -j 1" "$(ratio chain.Y.default chain.Y.j1)"
# Without -Y the top level alone is reported: the 16-wide one adds 192 bytes.
row "$label, -j 1 / hashing the levels reported" "$(ratio chain.j1 chain.hash.levels)" 1.3 "<= 1.3"
peakRow "$large_count x 16 MiB chains, -Y, default" "$(defaultThreads "$large_count")" "$large_count" -Y "$dir"
rm -rf "$dir"

linearRows

# A 52-byte file whose header claims 4 GiB of texels.
mkdir "$work/liar"
"$maker" tree "$work/liar" 1 32 8 liar
peakRow "a 52-byte file claiming 4 GiB, default" 1 1 -Y "$work/liar"
if [ "$have_time" = no ]; then echo "== peak memory skipped: no GNU time at /usr/bin/time"; fi

finish
