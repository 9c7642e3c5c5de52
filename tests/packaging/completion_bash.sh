#!/usr/bin/env bash
# Runs the bash completion in FILE on command lines, as bash would on a tab,
# and compares the replies with those expected.
#   bash completion_bash.sh FILE
completion=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d) || exit 1
trap 'rm -rf -- "$work"' EXIT
mkdir "$work/sub" "$work/other" "$work/-x" && : >"$work/table.inc"
cd "$work" || exit 1
# shellcheck source=/dev/null
source "$completion" || exit 1

# The completion's calls of compopt, which bash refuses outside a real completion:
# whether it asked for no space after the reply.
# shellcheck disable=SC2317 # called by the completion
compopt() {
    [[ $* == *"-o nospace"* ]] && nospace=1
    return 0
}

failures=0
# numbers PREFIX START: PREFIX before each number of threads, one to one a core, that begins with START.
numbers() {
    seq 1 "$(nproc)" | grep -- "^$2" | sed "s/^/$1/"
}
# expect 'REPLIES' WORD...: completing the last WORD of the command line gives REPLIES
# (space-separated), and "(open)" among them when no space is to follow the reply.
expect() {
    local want got words
    read -r -d "" -a words <<<"$1"
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    nospace=
    _mipstamp
    [[ -n $nospace ]] && COMPREPLY+=("(open)")
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort | tr '\n' ' ')
    want=$(printf '%s\n' "${words[@]}" | sed '/^$/d' | LC_ALL=C sort | tr '\n' ' ')
    if [[ $got != "$want" ]]; then
        printf "bash: '%s<TAB>' offered: %s\n             expected: %s\n" "$*" "$got" "$want"
        failures=$((failures + 1))
    fi
}

# Option names, whole and as prefixes; one that takes a value up to its "=".
expect '--recursive' mipstamp --rec
expect '--format= (open)' mipstamp --form
expect '--format= (open)' mipstamp --format
# Each option where it goes: scan-only ones before --check, check-only ones
# after it, --dry-run, --prune and --rename after --update as well, --follow
# after -r; each read as the program reads it: abbreviated, in a group of
# letters, split at its "=", or as the value of another option.
scan='-Y --mip16 -r --recursive --format= -j --jobs= --progress --no-progress -c --check= -q --quiet -h --help --version'
check='-r --recursive -j --jobs= --progress --no-progress -c --check= --root= -q --quiet --status --warn --strict
       --ignore-missing --no-new --replacements= --update -h --help --version'
update="$check --dry-run --prune --rename"
expect "$scan" mipstamp -
expect "$scan --follow" mipstamp -r -
expect "$scan --follow" mipstamp -qr -
expect "$check" mipstamp -c t -
expect "$check" mipstamp -j 4 --check t -
expect "$check" mipstamp --check = t -
expect "$check" mipstamp --che=t -
expect "$check --follow" mipstamp -rct -
expect "$update" mipstamp --check t --update -
expect "$update" mipstamp --che t --up -
expect "$update --follow" mipstamp -rc t sub --upd -
expect "$scan" mipstamp --root --check sub -
expect '--dry-run' mipstamp -c t --update --d
expect '' mipstamp -c t --d
expect '' mipstamp -c t --mip
# Values, after "=" (a word of its own when '=' breaks words, or not) and as the next word,
# also after an abbreviated option; an ambiguous prefix (--follow, --format) gets none.
expect 'cpp json tsv' mipstamp --format = ''
expect 'tsv' mipstamp --format = t
expect '--format=json' mipstamp --format=j
expect 'cpp json tsv' mipstamp --form ''
expect '' mipstamp --fo = ''
expect "$(numbers '' '')" mipstamp -j ''
expect "$(numbers '' '')" mipstamp --jobs = ''
expect "$(numbers --jobs= 1)" mipstamp --jobs=1
# Tables are files; operands and the directory options take directories only.
expect '-x other sub' mipstamp ''
expect '-x other sub' mipstamp -r ''
expect '-x other sub table.inc' mipstamp --check ''
expect '-x other sub table.inc' mipstamp -c ''
expect '-x other sub table.inc' mipstamp -rc ''
expect '-x other sub' mipstamp -jc ''
expect '-x other sub' mipstamp --root ''
expect 'sub' mipstamp --replacements = s
expect 'table.inc' mipstamp --check = t
expect '--check=table.inc' mipstamp --check=ta
expect '--root=sub/ (open)' mipstamp --root=s
# A value in the word of a short option, alone or after others; a directory keeps the word open.
expect '-ctable.inc' mipstamp -cta
expect '-rctable.inc' mipstamp -rcta
expect '-csub/ (open)' mipstamp -csu
expect "$(numbers -j 4)" mipstamp -j4
expect "$(numbers '' '')" mipstamp -rj ''
expect '' mipstamp -jc
# After "--" a word beginning with '-' is a directory.
expect '-x' mipstamp -- -
exit $((failures > 0))
