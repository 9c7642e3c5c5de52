#!/bin/sh
# Asks fish to complete command lines with the fish completion in FILE, and
# compares the candidates offered with those expected.
#   sh completion_fish.sh FISH FILE
fish=$1
completion=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d) || exit 1
trap 'rm -rf -- "$work"' EXIT
mkdir "$work/sub" "$work/other" && : >"$work/table.inc"
cd "$work" || exit 1

failures=0
# expect 'CANDIDATES' LINE: completing LINE offers CANDIDATES (space-separated), descriptions aside.
expect() {
    # shellcheck disable=SC2016 # $argv is fish's, for fish to expand
    got=$("$fish" --no-config -c 'source $argv[1]; complete -C $argv[2]' "$completion" "$2" | cut -f1 |
        LC_ALL=C sort | tr '\n' ' ')
    set -f
    # shellcheck disable=SC2086 # split into the candidates
    want=$(printf '%s\n' $1 | sed '/^$/d' | LC_ALL=C sort | tr '\n' ' ')
    set +f
    if [ "$got" != "$want" ]; then
        printf "fish: '%s<TAB>' offered: %s\n             expected: %s\n" "$2" "$got" "$want"
        failures=$((failures + 1))
    fi
}

long='--mip16 --recursive --follow --format --jobs --progress --no-progress --check --root --quiet
      --status --warn --strict --ignore-missing --no-new --replacements --update --dry-run --prune --rename
      --help --version'
expect '--recursive' 'mipstamp --rec'
expect "$long" 'mipstamp --'
expect "-Y -r -j -c -q -h $long" 'mipstamp -'
expect 'cpp json tsv' 'mipstamp --format '
expect '--format=cpp --format=json --format=tsv' 'mipstamp --format='
expect '' 'mipstamp -j '
expect 'other/ sub/' 'mipstamp '
expect 'other/ sub/' 'mipstamp -r '
expect 'other/ sub/ table.inc' 'mipstamp --check '
expect 'other/ sub/ table.inc' 'mipstamp -c '
expect 'other/ sub/' 'mipstamp --root '
expect '--replacements=sub/' 'mipstamp --replacements=s'
expect '--root=other/ --root=sub/' 'mipstamp --root='
expect '--replacements=other/ --replacements=sub/' 'mipstamp --replacements='
# A value in the token of a short option, alone or after others.
expect '-ctable.inc' 'mipstamp -cta'
expect '-rctable.inc' 'mipstamp -rcta'
expect '-rcsub/' 'mipstamp -rcsu'
expect '' 'mipstamp -jc'
exit $((failures > 0))
