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
expect '-Y --mip16 -r --recursive --follow --format= -j --jobs= --progress --no-progress -c --check= --root=
        -q --quiet --status --warn --strict --ignore-missing --no-new --replacements= --update --dry-run --prune
        --rename -h --help --version' mipstamp -
# Values, after "=" (a word of its own when '=' breaks words, or not) and as the next word,
# also after an abbreviated option; an ambiguous prefix (--follow, --format) gets none.
expect 'cpp json tsv' mipstamp --format = ''
expect 'tsv' mipstamp --format = t
expect '--format=json' mipstamp --format=j
expect 'cpp json tsv' mipstamp --form ''
expect '' mipstamp --fo = ''
expect '' mipstamp -j ''
expect '' mipstamp --jobs = ''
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
expect '' mipstamp -j4
expect '' mipstamp -jc
# After "--" a word beginning with '-' is a directory.
expect '-x' mipstamp -- -
exit $((failures > 0))
