#!/bin/sh
# The Windows program's messages and progress line in a console, under Wine
# in a tmux pane: written as characters, they show a directory named in
# Cyrillic as it is named, whatever the console's code page, while standard
# output, sent to a file, holds the table's exact UTF-8 bytes.
# usage: console_wine.sh WINDOWS_PROGRAM WINE TMUX
set -u
tool=$1 wine=$2 tmux=$3
work=$(mktemp -d)
socket=$work/tmux.socket
unset TMUX
cleanup() {
  "$tmux" -S "$socket" kill-server 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  printf '%s\n' "console_wine.sh: $*"
  exit 1
}

# Textures of one 16384x16384 level, each with 4 of its bytes stored: the
# rest hashes as zeros, so that on one thread the scan lasts some seconds.
files=40
dir=$(printf '\320\242\320\265\320\272\321\201\321\202\321\203\321\200\321\213')  # Текстуры
missing=$(printf '\320\275\320\265\321\202')                                      # нет
mkdir "$work/$dir" || exit 1
i=0
while [ $i -lt $files ]; do
  {
    printf '\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0'
    printf '\0\100\0\0\0\100\0\0'
    printf '\0\0\0\0\0\0\0\0\0\0\0\0'
    printf '\4\0\0\0'
    printf 'p%03d' $i
  } > "$work/$dir/t$i.bmp"
  i=$((i + 1))
done

{
  printf "cd '%s' && " "$work"
  printf "'%s' '%s' -j 1 '%s' '%s' " "$wine" "$tool" "$dir" "$missing"
  printf '> out.txt; echo $? > status.new; mv status.new status; exec sleep 600\n'
} > "$work/pane.sh"
"$tmux" -S "$socket" -f /dev/null new-session -d -s scan -x 100 -y 10 "sh '$work/pane.sh'" ||
  fail "tmux could not start"
tries=0
while [ ! -f "$work/status" ]; do
  "$tmux" -S "$socket" capture-pane -p -t scan >> "$work/during.txt"
  sleep 0.1
  tries=$((tries + 1))
  [ $tries -lt 3000 ] || fail "still running after five minutes"
done
"$tmux" -S "$socket" capture-pane -p -t scan > "$work/after.txt"

[ "$(cat "$work/status")" = 1 ] || fail "exit status $(cat "$work/status"), not 1"
[ "$(wc -l < "$work/out.txt")" = $files ] || fail "not $files lines on standard output"
tr -d '\r' < "$work/out.txt" | grep -q "// $dir\$" || fail "standard output does not hold the directory's UTF-8 bytes"
grep -Eq "^[0-9]+/$files files, [0-9.]+ (B|KiB|MiB|GiB|TiB), $dir *\$" "$work/during.txt" ||
  fail "no progress line naming $dir seen while the scan ran"
grep -qx "mipstamp: $missing: No such file or directory *" "$work/after.txt" ||
  fail "the message does not name $missing as it is named"
# The progress line gives way to the summary, which names what was read.
if grep -Eq "^[0-9]+/$files files, " "$work/after.txt"; then
  fail "the progress line is still shown after the scan"
fi
grep -Eq "^$files textures, $files keys, " "$work/after.txt" || fail "no summary after the scan"
echo "the console shows $dir and $missing as they are named"
