#!/bin/sh
# The man page's examples are true: every block between the roff comments
# '.\" example' and '.\" end of example' is run in a scratch directory that
# holds a copy of the bundled examples/, each line "$ COMMAND" as one
# command of one shell session, and what the commands print (standard error
# merged into standard output, as a terminal shows them) must be the block's
# text, byte for byte. The block is read from the roff source as it is
# written: request lines (beginning with '.') are left out and the few
# escapes an example may hold are undone; any other escape fails the test,
# so that no block can show what the test does not compare.
#   sh man_examples.sh MIPSTAMP MAN_PAGE EXAMPLES_DIR
tool=$1 page=$2 examples=$3
work=$(mktemp -d) || exit 1
trap 'rm -rf -- "$work"' EXIT
mkdir "$work/bin" "$work/blocks"
ln -s "$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")" "$work/bin/mipstamp" || exit 1

# The blocks, each into blocks/N as plain text; exit status 2 on an escape
# this reader does not undo, or on a block left open.
awk -v out="$work/blocks" '
function plain(line,    result, i, c, n) {
    result = ""
    for (i = 1; i <= length(line); ++i) {
        c = substr(line, i, 1)
        if (c != "\\") { result = result c; continue }
        n = substr(line, i + 1, 1)
        if (n == "-") { result = result "-"; ++i }
        else if (n == "&") { ++i }
        else if (n == "e") { result = result "\\"; ++i }
        else if (n == "f" && substr(line, i + 2, 1) ~ /[BIPR]/) { i += 2 }
        else if (substr(line, i + 1, 3) == "(aq") { result = result "\047"; i += 3 }
        else {
            printf "%s:%d: an escape the examples test does not read: %s\n", FILENAME, FNR, substr(line, i, 4) > "/dev/stderr"
            failed = 1
            exit 2
        }
    }
    return result
}
/^\.\\" example$/ { if (inside) { print FILENAME ":" FNR ": an example inside an example" > "/dev/stderr"; failed = 1; exit 2 }
                    inside = 1; ++count; file = out "/" count; printf "" > file; next }
/^\.\\" end of example$/ { inside = 0; close(file); next }
inside && /^[.\047]/ { next }
inside { print plain($0) > file }
END { if (!failed && inside) { print FILENAME ": an example left open" > "/dev/stderr"; exit 2 } }
' "$page" || exit 2

count=$(ls "$work/blocks" | wc -l)
if [ "$count" -eq 0 ]; then
    echo "$page: no example found"
    exit 1
fi

status=0
for block in $(ls "$work/blocks" | sort -n); do
    scratch="$work/run$block"
    mkdir "$scratch" && cp -R "$examples" "$scratch/examples" || exit 1
    transcript="$work/transcript$block"
    : >"$transcript"
    last=0
    # Each command runs in a shell of its own, in the scratch directory,
    # with $? as the command before it left it.
    grep '^\$ ' "$work/blocks/$block" | sed 's/^\$ //' >"$work/commands$block"
    while IFS= read -r command; do
        printf '$ %s\n' "$command" >>"$transcript"
        (cd "$scratch" && PATH="$work/bin:$PATH" LC_ALL=C sh -c "(exit $last)
$command" </dev/null >>"$transcript" 2>&1)
        last=$?
    done <"$work/commands$block"
    if ! cmp -s "$work/blocks/$block" "$transcript"; then
        first=$(head -n 1 "$work/blocks/$block")
        echo "the man page's example $block ($first) prints otherwise (< the page, > the program):"
        diff "$work/blocks/$block" "$transcript"
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "$count examples of the man page print what the page shows"
exit $status
