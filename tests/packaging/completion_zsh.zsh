#!/usr/bin/env zsh
# Completes command lines with the zsh completion in COMPLETION_DIR (the file
# _mipstamp), typed with a tab into an interactive zsh on a pseudo-terminal,
# and compares the matches offered, and the line the tab leaves, with those
# expected. Cases given after COMPLETION_DIR, a line and its matches each,
# replace the script's own; matches given as "?" are printed, one a line,
# rather than compared.
#   zsh -f completion_zsh.zsh COMPLETION_DIR [LINE MATCHES]...
zmodload zsh/zpty 2>/dev/null || exit 77  # no pseudo-terminals: skipped
emulate -L zsh
setopt extendedglob

completions=${1:A}
work=$(mktemp -d) || exit 1
trap 'zpty -d shell 2>/dev/null; rm -rf -- $work' EXIT
mkdir $work/tree $work/tree/sub $work/tree/other && : > $work/tree/table.inc

# Waits up to ten seconds for FILE to appear.
waitFor() {
    local i
    for i in {1..200}; do [[ -e $1 ]] && return 0; sleep 0.05; done
    print -u2 "timed out waiting for ${1:t}"
    return 1
}

TERM=dumb zpty shell zsh -f -i || exit 1
zpty -w shell "cd ${(q)work}/tree; fpath=(${(q)completions} \$fpath); autoload -Uz compinit; compinit -u -D"
# Every match offered goes to \$__out, and \$__out.done marks the end of a completion.
zpty -w shell 'compadd() { local -a __m; builtin compadd -O __m "$@"; print -rl -- $__m >> $__out; builtin compadd "$@"; }'
zpty -w shell '__done() { : >> $__out.done; }'
# Control-O writes the line being edited to \$__out.line, whole once it is
# there: it is written aside and renamed, so that no half-written line is read.
zpty -w shell '__line() { print -r -- "$BUFFER" > $__out.part && mv -f -- $__out.part $__out.line; }; zle -N __line; bindkey "^O" __line'
zpty -w shell 'unsetopt autolist listambiguous listbeep automenu; LISTMAX=100000'
zpty -w shell ": > ${(q)work}/ready"
waitFor $work/ready || exit 1

scan=(--mip16 --recursive --format --jobs --progress --no-progress --check --quiet --help --version)
check=(--recursive --jobs --progress --no-progress --check --root --quiet --status --warn --strict --ignore-missing
       --no-new --replacements --update --help --version)
update=($check --dry-run --prune --rename)
# Each case: the line typed before the tab, then the matches expected, space-separated.
cases=(
    'mipstamp --rec'         '--recursive'
    'mipstamp --format='     'cpp json tsv'
    'mipstamp --format '     'cpp json tsv'
    'mipstamp '              'other sub'
    'mipstamp --check '      'other sub table.inc'
    'mipstamp -rc '          'other sub table.inc'
    'mipstamp --root '       'other sub'
    'mipstamp --replacements=' 'other sub'
    'mipstamp -j '           "$(seq -s ' ' 1 $(nproc))"
    'mipstamp -cta'          'table.inc'
    'mipstamp -rcsu'         'sub'
    # Each option where it goes: scan-only ones before --check, check-only
    # ones after it, --dry-run, --prune and --rename after --update as well,
    # --follow after -r; each read as the program reads it. zsh offers no
    # option twice, but takes an abbreviated one for an option of its own.
    'mipstamp --'            "$scan"
    'mipstamp -qr --'        "${(j: :)${(@)scan:#(--quiet|--recursive)}} --follow"
    'mipstamp -c t --'       "${(j: :)${(@)check:#--check}}"
    'mipstamp -j 4 --che=t --' "${(j: :)${(@)check:#--jobs}}"
    'mipstamp -rct --'       "${(j: :)${(@)check:#(--check|--recursive)}} --follow"
    'mipstamp --check t --update --' "${(j: :)${(@)update:#(--check|--update)}}"
    'mipstamp -rc t sub --upd --' "${(j: :)${(@)update:#(--check|--recursive)}} --follow"
    'mipstamp -c t --mip'    ''
)
# Each case: the line typed before the tab, then the line it leaves.
lines=(
    'mipstamp --form'        'mipstamp --format='
    'mipstamp -cta'          'mipstamp -ctable.inc '
    'mipstamp -rcta'         'mipstamp -rctable.inc '
    'mipstamp -rcsu'         'mipstamp -rcsub/'
    'mipstamp --root=s'      'mipstamp --root=sub/'
)
(( $# > 1 )) && cases=("${@[2,-1]}") lines=()

# Types LINE and a tab, into $work/out.N for case N: the matches offered, one a line,
# and then, in $work/out.N.line, the line as the tab left it.
typeTab() {
    local line=$1 out=$work/out.$2
    zpty -w shell "__out=${(q)out}; comppostfuncs=(__done); : > ${(q)out}.ready"
    waitFor $out.ready || exit 1
    zpty -w -n shell "$line"$'\t'
    waitFor $out.done || exit 1
    zpty -w -n shell $'\C-o'
    waitFor $out.line || exit 1
    zpty -w -n shell $'\C-u'  # the next line starts empty
}

failures=0
for ((i = 1; i <= $#cases; i += 2)); do
    typeTab $cases[i] $i
    got=(${(ou)${(f)"$(<$work/out.$i 2>/dev/null)"}:#})
    if [[ $cases[i+1] == '?' ]]; then
        print -rl -- $got
        continue
    fi
    want=(${(ou)${(s: :)cases[i+1]}})
    if [[ "$got" != "$want" ]]; then
        print -r -- "zsh: '$cases[i]<TAB>' offered: $got"
        print -r -- "             expected: $want"
        ((failures++))
    fi
done
for ((i = 1; i <= $#lines; i += 2)); do
    typeTab $lines[i] line.$i
    got=$(<$work/out.line.$i.line)
    if [[ $got != $lines[i+1] ]]; then
        print -r -- "zsh: '$lines[i]<TAB>' left: '$got'"
        print -r -- "          expected: '$lines[i+1]'"
        ((failures++))
    fi
done
exit $((failures > 0))
