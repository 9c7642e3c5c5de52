#!/usr/bin/env bash
# Times the whole tool against other programs that read the same files, on
# two trees made for the purpose: many small files, and few large mip chains.
# The floor is a process that hashes the same bytes from memory: once only the
# levels the tool reports (on a full chain, three quarters of the file), once
# every texel byte.
# usage: bench/scan_bench.sh [BUILD_DIR [ROUNDS [SMALL_COUNT [LARGE_COUNT]]]]
# The defaults are build, 7 rounds, 20000 files of 4 KiB and 200 of 16 MiB.
# Needs a build with -DMIPSTAMP_BENCHMARKS=ON, xxhsum (Debian's xxhash) and GNU time.
set -euo pipefail
build=${1:-build}
rounds=${2:-7}
small_count=${3:-20000}
large_count=${4:-200}
tool=$build/mipstamp
maker=$build/tests/make_textures
hash_only=$build/bench/hash_only

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/small" "$work/large"
"$maker" tree "$work/small" "$small_count" 64 64 single     # 4 KiB of texels each
"$maker" tree "$work/large" "$large_count" 4096 3072 chain  # 16 MiB each, a full chain

# Seconds that "$@" takes, standard output discarded.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1 || true
  end=$(date +%s%N)
  echo "$(( end - start ))e-9"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for tree in small large; do
  dir=$work/$tree
  files=("$dir"/*.bmp)
  cat "${files[@]}" > /dev/null  # warm the page cache
  : > "$work/ratios"
  for ((round = 1; round <= rounds; ++round)); do
    t_tool=$(seconds "$tool" "$dir" Y)
    t_cat=$(seconds cat "${files[@]}")
    t_cksum=$(seconds cksum "${files[@]}")
    t_xxh=$(seconds xxhsum -H0 "${files[@]}")
    read -r t_levels t_all _ < <("$hash_only" "${files[@]}")
    awk -v a="$t_tool" -v b="$t_cat" -v c="$t_cksum" -v d="$t_xxh" -v e="$t_levels" -v f="$t_all" \
      'BEGIN { printf "%.6f %.4f %.4f %.4f %.4f %.4f\n", a, a / b, a / c, a / d, a / e, a / f }' >> "$work/ratios"
  done
  peak=$(/usr/bin/time -f %M "$tool" "$dir" Y 2>&1 >/dev/null | tail -n 1)
  echo "== $tree tree: $(ls "$dir" | wc -l) files of $(stat -c %s "${files[0]}") bytes, median of $rounds rounds"
  echo "mipstamp DIR Y:         $(cut -d' ' -f1 "$work/ratios" | median) s"
  echo "  / cat:                $(cut -d' ' -f2 "$work/ratios" | median)"
  echo "  / cksum:              $(cut -d' ' -f3 "$work/ratios" | median)"
  echo "  / xxhsum -H0:         $(cut -d' ' -f4 "$work/ratios" | median)"
  echo "  / hashing alone, the levels reported:  $(cut -d' ' -f5 "$work/ratios" | median)"
  echo "  / hashing alone, every texel byte:     $(cut -d' ' -f6 "$work/ratios" | median)"
  echo "peak resident memory:   $peak KiB"
done

# A 52-byte file whose header claims 4 GiB of texels.
mkdir "$work/liar"
"$maker" tree "$work/liar" 1 32 8 liar
echo "== a 52-byte file claiming 4 GiB: peak resident memory $(/usr/bin/time -f %M "$tool" "$work/liar" Y 2>&1 >/dev/null | tail -n 1) KiB"
