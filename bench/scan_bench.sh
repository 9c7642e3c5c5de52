#!/usr/bin/env bash
# Times the whole tool, on one thread and on N (the cores, at most 8),
# against other programs that read the same files and against a process
# that hashes the same bytes from memory, on trees made for the purpose:
#   small    many files of 4 KiB, single levels, warm and cold
#   single   few files of 16 MiB, single levels, warm and cold
#   chain    few full mip chains of 16 MiB, with and without -Y
#   nested   many files of 1 KiB over 1,000 directories, with -r, against
#            the same files linked into one flat directory
# then peak resident memory against its bound. Each round runs every
# contender of a tree once, in turn; figures are medians over the rounds
# (ratios: medians of each round's ratio). One tree exists at a time, at
# most 3.3 GB, and each is deleted when done with. Cold runs drop the page
# cache before each run, which needs root; without it they are skipped.
# usage: bench/scan_bench.sh [BUILD_DIR [ROUNDS [SMALL_COUNT [LARGE_COUNT [COLD_ROUNDS]]]]]
# The defaults are build, 7 rounds, 20000 files of 4 KiB, 200 chains of
# 16 MiB (and half as many single levels), and at most 3 cold rounds; the
# nested tree holds five times SMALL_COUNT files.
# Needs a build with -DMIPSTAMP_BENCHMARKS=ON and GNU time; xxhsum (Debian's
# xxhash) is timed where it is found.
set -euo pipefail
build=${1:-build}
rounds=${2:-7}
small_count=${3:-20000}
large_count=${4:-200}
cold_rounds=${5:-$((rounds < 3 ? rounds : 3))}
tool=$build/mipstamp
maker=$build/tests/make_textures
nester=$build/bench/make_tree
hash_only=$build/bench/hash_only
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
can_drop=no
if sync && (echo 3 > /proc/sys/vm/drop_caches) 2> /dev/null; then can_drop=yes; fi

# Appends the microseconds that "$@" takes, output discarded, to contender $1.
timed() {
  local name=$1 start end
  shift
  start=${EPOCHREALTIME/./}
  "$@" > /dev/null 2>&1 || failures+=" $name"
  end=${EPOCHREALTIME/./}
  echo $((end - start)) >> "$work/times/$name"
}

# Appends hash_only's two figures over files "$@", in microseconds, to
# contenders $1.levels (the levels the tool reports with -Y) and $1.all
# (every texel byte).
hashed() {
  local name=$1 levels all
  shift
  read -r levels all _ < <("$hash_only" "$@")
  awk -v t="$levels" 'BEGIN { printf "%d\n", t * 1e6 }' >> "$work/times/$name.levels"
  awk -v t="$all" 'BEGIN { printf "%d\n", t * 1e6 }' >> "$work/times/$name.all"
}

# Empties the page cache, dentries and inodes, then reads the tool back in,
# so that only the tree is cold.
dropCaches() {
  sync
  echo 3 > /proc/sys/vm/drop_caches
  "$tool" --version > /dev/null
}

# The median of the numbers in file $1 (the lower one of an even count).
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The median in seconds of contender $1.
seconds() { awk -v t="$(median "$work/times/$1")" 'BEGIN { printf "%.4f", t / 1e6 }'; }

# The median over rounds of contender $1's time over contender $2's.
ratio() {
  paste "$work/times/$1" "$work/times/$2" | awk '{ printf "%.6f\n", $1 / $2 }' > "$work/ratio"
  awk -v r="$(median "$work/ratio")" 'BEGIN { printf "%.3f", r }'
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
  for name in "$@"; do printf '  %-24s %s s\n' "$name" "$(seconds "$name")"; done
}

# Peak resident KiB of "$@".
peak() { { /usr/bin/time -f %M "$@" 2>&1 > /dev/null || true; } | tail -n 1; }

# Adds the peak row of `mipstamp "$@"` ($1 says what), with the bound for
# $2 threads and $3 files listed.
peakRow() {
  local what=$1 threads=$2 listed=$3 bound figure
  shift 3
  [ "$have_time" = yes ] || return 0
  figure=$(peak "$tool" "$@")
  bound=$(awk -v t="$threads" -v f="$listed" 'BEGIN { printf "%d", 2048 + 512 * t + 64 * f / 1024 }')
  row "peak resident KiB, $what" "$figure" "$bound" "<= $bound (2 MiB + 0.5 MiB x $threads + 64 B x $listed)"
}

# Checks that one thread and N give the same output on tree $1 (options
# "${@:2}"), and tells of warnings: a key shared by two files has both read
# again, which would weigh on the figures.
sameOutput() {
  local dir=$1 warnings
  shift
  if ! cmp -s <("$tool" -j 1 "$@" "$dir" 2> /dev/null) <("$tool" -j "$n" "$@" "$dir" 2> /dev/null); then
    failures+=" output-differs:$(basename "$dir")"
  fi
  warnings=$({ "$tool" -j "$n" "$@" "$dir" 2>&1 > /dev/null || true; } | wc -l)
  if [ "$warnings" -ne 0 ]; then echo "== $(basename "$dir"): $warnings lines on standard error"; fi
}

threadsFor() { echo $(($1 < n ? $1 : n)); }

echo "== machine: $cores cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')), N = $n," \
  "load $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds, $cold_rounds cold"

# 1 and 4: many small files, warm and cold.
dir=$work/small
mkdir "$dir"
"$maker" tree "$dir" "$small_count" 64 64 single  # 4 KiB of texels each
sync
files=("$dir"/*.bmp)
sameOutput "$dir" -Y
cat "${files[@]}" > /dev/null
for ((round = 1; round <= rounds; ++round)); do
  timed small.j1 "$tool" -j 1 -Y "$dir"
  timed small.jN "$tool" -j "$n" -Y "$dir"
  timed small.cat cat "${files[@]}"
  timed small.cksum cksum "${files[@]}"
  if [ "$have_xxhsum" = yes ]; then timed small.xxhsum xxhsum -H0 "${files[@]}"; fi
done
contenders=(small.j1 small.jN small.cat small.cksum)
if [ "$have_xxhsum" = yes ]; then contenders+=(small.xxhsum); fi
report "small, warm: ${#files[@]} files of $(stat -c %s "${files[0]}") bytes" "${contenders[@]}"
label="$small_count x 4 KiB warm"
row "$label, -j $n / -j 1" "$(ratio small.jN small.j1)" "$(quotient 1 0.35 "$n")" "<= 1/(0.35 N)"
if [ "$n" -eq 8 ]; then
  row "$label, -j $n / cat" "$(ratio small.jN small.cat)" 0.15 "<= 0.15 (goal 0.10)" 0.10
else
  row "$label, -j $n / cat" "$(ratio small.jN small.cat)" "$(quotient 1.2 "$n")" "<= 1.2/N (0.15 at 8)" \
    "$(quotient 0.8 "$n")"
fi
row "$label, -j 1 / cat" "$(ratio small.j1 small.cat)" 0.5 "<= 0.5"
row "$label, -j 1 / cksum" "$(ratio small.j1 small.cksum)" 0.8 "<= 0.8"
row "$label, -j $n / cksum" "$(ratio small.jN small.cksum)"
if [ "$have_xxhsum" = yes ]; then
  row "$label, -j 1 / xxhsum -H0" "$(ratio small.j1 small.xxhsum)"
  row "$label, -j $n / xxhsum -H0" "$(ratio small.jN small.xxhsum)"
fi
row "$label, -j 1, seconds" "$(seconds small.j1)"
row "$label, -j $n, seconds" "$(seconds small.jN)"
peakRow "$small_count x 4 KiB, -j $n" "$(threadsFor "$small_count")" "$small_count" -j "$n" -Y "$dir"

if [ "$can_drop" = yes ]; then
  for ((round = 1; round <= cold_rounds; ++round)); do
    dropCaches
    timed small.cold.j1 "$tool" -j 1 -Y "$dir"
    dropCaches
    timed small.cold.jN "$tool" -j "$n" -Y "$dir"
  done
  report "small, cold" small.cold.j1 small.cold.jN
  label="$small_count x 4 KiB cold"
  row "$label, -j $n / -j 1" "$(ratio small.cold.jN small.cold.j1)" "$(quotient 2.8 "$n")" "<= 2.8/N"
  row "$label, -j 1, seconds" "$(seconds small.cold.j1)"
  row "$label, -j $n, seconds" "$(seconds small.cold.jN)"
else
  echo "== cold runs skipped: the page cache cannot be dropped (needs root)"
fi
rm -rf "$dir"

# 5: recursion against one flat directory of the same files.
dir=$work/nested
"$nester" "$dir" "$nested_count" 10 3 32 32 "$work/flat"  # 1 KiB of texels each
sync
sameOutput "$dir" -r
find "$dir" -name '*.bmp' -exec cat {} + > /dev/null
for ((round = 1; round <= rounds; ++round)); do
  timed nested.r.j1 "$tool" -r -j 1 "$dir"
  timed nested.flat.j1 "$tool" -j 1 "$work/flat"
  timed nested.r.jN "$tool" -r -j "$n" "$dir"
  timed nested.flat.jN "$tool" -j "$n" "$work/flat"
done
per_directory=$(((nested_count + 999) / 1000))
directories=$(((nested_count + per_directory - 1) / (per_directory > 0 ? per_directory : 1)))
report "nested, warm: $nested_count files of 1 KiB in $directories directories, and flat" \
  nested.r.j1 nested.flat.j1 nested.r.jN nested.flat.jN
label="$nested_count x 1 KiB"
row "$label, -r over $directories directories / flat, -j 1" "$(ratio nested.r.j1 nested.flat.j1)" 1.05 "<= ~1.0 (1.05)"
row "$label, -r over $directories directories / flat, -j $n" "$(ratio nested.r.jN nested.flat.jN)" 1.05 "<= ~1.0 (1.05)"
for name in nested.r.j1 nested.flat.j1 nested.r.jN nested.flat.jN; do
  perfile=$(awk -v t="$(median "$work/times/$name")" -v c="$nested_count" 'BEGIN { printf "%.2f", t / c }')
  row "$label, ${name#nested.}, microseconds per file" "$perfile"
done
peakRow "$nested_count x 1 KiB, -r -j $n" "$(threadsFor "$nested_count")" "$nested_count" -r -j "$n" "$dir"
rm -rf "$dir" "$work/flat"

# 2 and 4: few large single levels, warm and cold.
dir=$work/single
mkdir "$dir"
"$maker" tree "$dir" "$single_count" 4096 4096 single  # 16 MiB each
sync
files=("$dir"/*.bmp)
sameOutput "$dir" -Y
cat "${files[@]}" > /dev/null
for ((round = 1; round <= rounds; ++round)); do
  timed single.j1 "$tool" -j 1 -Y "$dir"
  timed single.jN "$tool" -j "$n" -Y "$dir"
  hashed single.hash "${files[@]}"
done
report "single, warm: ${#files[@]} files of $(stat -c %s "${files[0]}") bytes" \
  single.j1 single.jN single.hash.all
label="$single_count x 16 MiB single levels warm"
row "$label, -j $n / -j 1" "$(ratio single.jN single.j1)" "$(quotient 1 0.7 "$n")" "<= 1/(0.7 N)"
if [ "$n" -eq 8 ]; then
  row "$label, -j $n / hashing alone" "$(ratio single.jN single.hash.all)" "$(quotient 1.7 "$n")" \
    "<= 1.7/N (goal 0.12)" 0.12
else
  row "$label, -j $n / hashing alone" "$(ratio single.jN single.hash.all)" "$(quotient 1.7 "$n")" \
    "<= 1.7/N (goal 0.96/N)" "$(quotient 0.96 "$n")"
fi
row "$label, -j 1 / hashing alone" "$(ratio single.j1 single.hash.all)" 1.05 "<= 1.05"
row "$label, -j 1, seconds" "$(seconds single.j1)"
row "$label, -j $n, seconds" "$(seconds single.jN)"
row "$label, hashing alone, seconds" "$(seconds single.hash.all)"
peakRow "$single_count x 16 MiB single levels, -j $n" "$(threadsFor "$single_count")" "$single_count" \
  -j "$n" -Y "$dir"

if [ "$can_drop" = yes ]; then
  for ((round = 1; round <= cold_rounds; ++round)); do
    dropCaches
    timed single.cold.j1 "$tool" -j 1 -Y "$dir"
    dropCaches
    timed single.cold.jN "$tool" -j "$n" -Y "$dir"
  done
  report "single, cold" single.cold.j1 single.cold.jN
  label="$single_count x 16 MiB single levels cold"
  row "$label, -j $n / -j 1" "$(ratio single.cold.jN single.cold.j1)"
  row "$label, -j 1, seconds" "$(seconds single.cold.j1)"
  row "$label, -j $n, seconds" "$(seconds single.cold.jN)"
fi
rm -rf "$dir"

# 3: full mip chains, with and without the 16-wide level.
dir=$work/chain
mkdir "$dir"
"$maker" tree "$dir" "$large_count" 4096 3072 chain  # 16 MiB each, a full chain
sync
files=("$dir"/*.bmp)
sameOutput "$dir" -Y
cat "${files[@]}" > /dev/null
for ((round = 1; round <= rounds; ++round)); do
  timed chain.Y.j1 "$tool" -j 1 -Y "$dir"
  timed chain.Y.jN "$tool" -j "$n" -Y "$dir"
  timed chain.j1 "$tool" -j 1 "$dir"
  timed chain.jN "$tool" -j "$n" "$dir"
  hashed chain.hash "${files[@]}"
done
report "chain, warm: ${#files[@]} files of $(stat -c %s "${files[0]}") bytes" \
  chain.Y.j1 chain.Y.jN chain.j1 chain.jN chain.hash.levels chain.hash.all
label="$large_count x 16 MiB chains warm"
row "$label, -Y -j 1 / hashing the levels reported" "$(ratio chain.Y.j1 chain.hash.levels)" 1.3 "<= 1.3"
row "$label, -Y -j 1 / hashing every texel byte" "$(ratio chain.Y.j1 chain.hash.all)"
row "$label, -Y -j $n / hashing the levels reported" "$(ratio chain.Y.jN chain.hash.levels)"
row "$label, -Y -j $n / hashing every texel byte" "$(ratio chain.Y.jN chain.hash.all)"
row "$label, -Y -j $n / -Y -j 1" "$(ratio chain.Y.jN chain.Y.j1)"
# Without -Y the top level alone is reported: the 16-wide one adds 192 bytes.
row "$label, -j 1 / hashing the levels reported" "$(ratio chain.j1 chain.hash.levels)"
row "$label, -j $n / hashing the levels reported" "$(ratio chain.jN chain.hash.levels)"
row "$label, -Y -j 1, seconds" "$(seconds chain.Y.j1)"
row "$label, -Y -j $n, seconds" "$(seconds chain.Y.jN)"
row "$label, hashing the levels reported, seconds" "$(seconds chain.hash.levels)"
peakRow "$large_count x 16 MiB chains, -Y -j $n" "$(threadsFor "$large_count")" "$large_count" -j "$n" -Y "$dir"
rm -rf "$dir"

# 6: a 52-byte file whose header claims 4 GiB of texels.
mkdir "$work/liar"
"$maker" tree "$work/liar" 1 32 8 liar
peakRow "a 52-byte file claiming 4 GiB, -j $n" 1 1 -j "$n" -Y "$work/liar"
if [ "$have_time" = no ]; then echo "== peak memory skipped: no GNU time at /usr/bin/time"; fi

echo "== figures (load at the end $(cut -d' ' -f1-3 /proc/loadavg))"
echo "| what | figure | target | |"
echo "|---|---|---|---|"
cat "$work/table"
if [ -n "$failures" ]; then
  echo "runs that failed:$failures" >&2
  exit 1
fi
