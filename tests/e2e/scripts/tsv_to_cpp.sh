#!/bin/sh
# The tsv form of a generated tree, turned into replacement lines by a few
# lines of awk, is the cpp form byte for byte: on names that need no
# escaping the two forms hold the same keys in the same order.
# usage: tsv_to_cpp.sh MIPSTAMP MAKE_TEXTURES AWK
set -u
tool=$1 maker=$2 awk=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  printf '%s\n' "tsv_to_cpp.sh: $*"
  exit 1
}

cd "$work" || exit 1
mkdir -p tree/mixed tree/examples/more || exit 1
"$maker" mixed tree/mixed || exit 1
"$maker" examples tree/examples || exit 1
"$maker" tree tree/examples/more 50 32 32 chain || exit 1

"$tool" -r -Y tree > cpp.out 2> cpp.err
cpp_status=$?
"$tool" -r -Y --format=tsv tree > tsv.out 2> tsv.err
tsv_status=$?
[ "$cpp_status" = 1 ] || fail "exit status $cpp_status, not 1 (the damaged files)"
[ "$tsv_status" = "$cpp_status" ] || fail "exit status $tsv_status for tsv, $cpp_status for cpp"
cmp -s cpp.err tsv.err || fail "the two forms' messages differ"

# A file that ends early is an #error line in tsv; in cpp a comment that
# names it, and its keys commented out.
LC_ALL=C "$awk" -F '\t' '
  /^#error\t/ { printf "// ERROR!!!! 0 %s/%s: %s\n", $2, $3, $4; damaged = $2 "\t" $3; next }
  /^#/ { next }
  {
    printf "%sTarvik::addReplacement( \"%s\", \"%s\" ); // %s\n", ($3 "\t" $4 == damaged ? "// " : ""), $1, $5, $3
  }
' tsv.out > converted.out || fail "awk failed"
if ! cmp -s converted.out cpp.out; then
  diff converted.out cpp.out | head -20
  fail "the tsv lines turned into cpp lines differ from the cpp form"
fi
[ "$(wc -l < cpp.out)" -gt 100 ] || fail "too few lines to tell"
echo "$(wc -l < cpp.out) lines agree"
