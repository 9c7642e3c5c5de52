#!/bin/sh
# The options that `mipstamp --help` lists are exactly those the man page
# describes and those each shell's completion offers on three lines between
# them (a scan's, a check's and a mend's), so that none of them drifts from
# the program. Each list is read from what its reader sees: the help as
# printed, the man page's OPTIONS, and the completions as each shell offers
# them; a shell given as "" is skipped.
#   sh completion_options.sh MIPSTAMP MAN_PAGE COMPLETION_DIR BASH FISH ZSH
tool=$1 manPage=$2 completions=$3 bash=$4 fish=$5 zsh=$6
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d) || exit 1
trap 'rm -rf -- "$work"' EXIT
status=0

# Sorts the names on standard input, one a line, without the "=" of a value and without repeats.
names() {
    sed 's/=$//; /^$/d' | LC_ALL=C sort -u
}

# Compares the names in the file "offered", as WHAT offers them, with those of --help.
compare() {
    names <"$work/offered" >"$work/got"
    if ! cmp -s "$work/help" "$work/got"; then
        echo "$1 and --help differ (< only in --help, > only in $1):"
        diff "$work/help" "$work/got" | grep '^[<>]'
        status=1
    fi
}

# The option column of --help: "  -Y, --mip16", "      --format=FORMAT".
"$tool" --help | sed -n -E 's/^ {2,6}((-[A-Za-z]), )?(--[a-z0-9-]+).*/\2\n\3/p' | names >"$work/help"
[ "$(wc -l <"$work/help")" -ge 10 ] || {
    echo "found no options in --help:"
    cat "$work/help"
    exit 1
}

# The man page: the tag line after each .TP of OPTIONS, as in `.BR \-Y ", " \-\-mip16`.
awk '/^\.SH / { inside = $2 == "OPTIONS" } inside && previous == ".TP" { print } { previous = $0 }' "$manPage" |
    sed 's/\\-/-/g' | grep -oE -- '--?[A-Za-z0-9][a-z0-9-]*' >"$work/offered"
compare "the man page"

# The lines that offer every option between them: a scan's, a check's, and a
# mend's after -r, which adds what goes only with --update and -r. (zsh offers
# no option twice: the check's line offers --update.)
scanLine='mipstamp -' checkLine='mipstamp -c t -' mendLine='mipstamp -c t --update -r -'
if [ -n "$bash" ]; then
    for line in "$scanLine" "$checkLine" "$mendLine"; do
        # shellcheck disable=SC2016 # for bash to expand
        "$bash" -c 'source "$1"; read -r -a COMP_WORDS <<<"$2"; COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            _mipstamp; printf "%s\n" "${COMPREPLY[@]}"' bash "$completions/mipstamp.bash" "$line" 2>/dev/null
    done >"$work/offered"
    compare "the bash completion"
fi
if [ -n "$fish" ]; then
    for line in "$scanLine" "$checkLine" "$mendLine"; do
        # shellcheck disable=SC2016 # for fish to expand
        "$fish" --no-config -c 'source $argv[1]; complete -C $argv[2]' "$completions/mipstamp.fish" "$line" |
            cut -f1
    done >"$work/offered"
    compare "the fish completion"
fi
if [ -n "$zsh" ]; then
    # zsh completes only in an interactive shell, which the zsh test drives.
    "$zsh" -f "$here/completion_zsh.zsh" "$completions" "$scanLine" '?' "$checkLine" '?' "$mendLine" '?' >"$work/offered"
    case $? in
        0) compare "the zsh completion" ;;
        77) echo "zsh has no pseudo-terminals here: its completion is not compared" ;;
        *) status=1 ;;
    esac
fi
exit $status
