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

scan='--mip16 --recursive --format --jobs --progress --no-progress --check --quiet --help --version'
check='--recursive --jobs --progress --no-progress --check --root --quiet --status --warn --strict --ignore-missing
       --no-new --replacements --update --help --version'
update="$check --dry-run --prune --rename"
expect '--recursive' 'mipstamp --rec'
# Each option where it goes: scan-only ones before --check, check-only ones
# after it, --dry-run, --prune and --rename after --update as well, --follow
# after -r; each read as the program reads it.
expect "$scan" 'mipstamp --'
expect "-Y -r -j -c -q -h $scan" 'mipstamp -'
expect "$scan --follow" 'mipstamp -qr --'
expect "$check" 'mipstamp -c t --'
expect "$check" 'mipstamp -j 4 --che=t --'
expect "$check --follow" 'mipstamp -rct --'
expect "$update" 'mipstamp --check t --update --'
expect "$update --follow" 'mipstamp -rc t sub --upd --'
expect "$scan" 'mipstamp --root --check sub --'
expect '--dry-run' 'mipstamp -c t --update --d'
expect '' 'mipstamp -c t --d'
expect '' 'mipstamp -c t --mip'
expect 'cpp json tsv' 'mipstamp --format '
expect '--format=cpp --format=json --format=tsv' 'mipstamp --format='
expect "$(seq 1 "$(nproc)")" 'mipstamp -j '
expect "$(seq 1 "$(nproc)" | sed 's/^/--jobs=/')" 'mipstamp --jobs='
# Tables are files; operands and the directory options take directories only.
# (fish completes an option's value only where it offers the option: --root
# and --replacements after --check.)
expect 'other/ sub/' 'mipstamp '
expect 'other/ sub/' 'mipstamp -r '
expect 'other/ sub/ table.inc' 'mipstamp --check '
expect 'other/ sub/ table.inc' 'mipstamp -c '
expect 'other/ sub/' 'mipstamp -c t --root '
expect '--replacements=sub/' 'mipstamp -c t --replacements=s'
expect '--root=other/ --root=sub/' 'mipstamp -c t --root='
expect '--replacements=other/ --replacements=sub/' 'mipstamp -c t --replacements='
# A value in the token of a short option, alone or after others.
expect '-ctable.inc' 'mipstamp -cta'
expect '-rctable.inc' 'mipstamp -rcta'
expect '-rcsub/' 'mipstamp -rcsu'
expect '' 'mipstamp -jc'
exit $((failures > 0))
