#!/bin/sh
# The progress line in a real terminal: tmux runs the tool on a scan that
# lasts a few seconds, with standard output going to a file. While it runs
# the pane shows "<done>/<found> files, <bytes>, <directory>" on one row,
# cut to the pane's width, also after the pane narrows; once it ends the
# line gives way to the summary, "<n> textures, <n> keys, <n> damaged files,
# <n> repeated keys, <time>", which -q leaves out. --no-progress, and the
# legacy form, show neither; when standard error is not a terminal it holds neither unless
# --progress asks for them, and a scan too short to show the line has no
# summary.
# usage: progress_tmux.sh MIPSTAMP TMUX
set -u
tool=$1 tmux=$2
work=$(mktemp -d)
runs=0
unset TMUX
cleanup() {
  for socket in "$work"/tmux.*.socket; do
    [ -S "$socket" ] && "$tmux" -S "$socket" kill-server 2> /dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  printf '%s\n' "progress_tmux.sh: $*"
  exit 1
}

# 20 textures of one 16384x16384 level, each with 4 of its bytes stored: the
# rest hashes as zeros, so each file costs a quarter GiB of hashing and no
# disk. On one thread the scan lasts seconds.
files=20
# Too long for the line in a narrow pane: its head gives way to "...".
slow=castle_keep_and_its_walls_and_towers_of_grey_stone/slow
mkdir -p "$work/$slow" || exit 1
i=0
while [ $i -lt $files ]; do
  {
    printf '\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0'
    printf '\0\100\0\0\0\100\0\0'
    printf '\0\0\0\0\0\0\0\0\0\0\0\0'
    printf '\4\0\0\0'
    printf 'p%03d' $i
  } > "$work/$slow/t$i.bmp"
  i=$((i + 1))
done
[ "$(wc -c < "$work/$slow/t0.bmp")" = 48 ] || fail "the texture is not 48 bytes"
prompt='$ mipstamp'
summary="^$files textures, $files keys, 0 damaged files, 0 repeated keys, [0-9]+\\.[0-9] s\$"
line="^[0-9]+/$files files, [0-9.]+ (B|KiB|MiB|GiB|TiB), (\\.\\.\\.)?[a-z_/]*slow *\$"

# Runs the tool with the arguments given in a tmux pane of its own, COLUMNS
# wide (narrowed to NARROWER once the progress line shows, when that is not
# 0), in the work directory with standard output to out.txt, capturing the
# pane into during.txt until it ends and into after.txt once it has. The
# pane shows a prompt first, as a shell would, which a terminal that narrows
# rewraps with the progress line. No capture may show more than one row of
# text besides the prompt, for the progress line alone writes to the pane: a
# second one is the line wrapped, or a stale one left behind.
#   in_terminal COLUMNS NARROWER MIPSTAMP ARGUMENT...
in_terminal() {
  columns=$1 narrower=$2
  shift 2
  rm -f "$work/status" "$work/during.txt" "$work/out.txt"
  {
    printf "echo '%s'; cd '%s' && " "$prompt" "$work"
    printf "'%s' " "$@"
    printf '> out.txt; echo $? > status.new; mv status.new status; exec sleep 600\n'
  } > "$work/pane.sh"
  # A server of its own: the last one may not have gone yet.
  runs=$((runs + 1))
  socket=$work/tmux.$runs.socket
  "$tmux" -S "$socket" -f /dev/null new-session -d -s scan -x "$columns" -y 10 "sh '$work/pane.sh'" ||
    fail "tmux could not start"
  tries=0 settled=0
  while [ ! -f "$work/status" ]; do
    "$tmux" -S "$socket" capture-pane -p -t scan > "$work/now.txt"
    cat "$work/now.txt" >> "$work/during.txt"
    # The line is redrawn within a fifth of a second of a resize (a second is
    # allowed), and the summary at the end may wrap, as any last line can.
    if [ $tries -ge "$settled" ] && ! grep -q 'textures, ' "$work/now.txt" &&
      [ "$(grep -Fvx "$prompt" "$work/now.txt" | grep -c '[^ ]')" -gt 1 ]; then
      fail "$*: more than one row of text in a $columns-column pane:
$(cat "$work/now.txt")"
    fi
    if [ "$narrower" != 0 ] && grep -Eq "$line" "$work/now.txt"; then
      "$tmux" -S "$socket" resize-window -t scan -x "$narrower" || fail "tmux could not resize the pane"
      columns=$narrower narrower=0 settled=$((tries + 10))
    fi
    sleep 0.1
    tries=$((tries + 1))
    [ $tries -lt 3000 ] || fail "$*: still running after five minutes"
  done
  # (Joined: the summary may wrap, as any last line can.)
  "$tmux" -S "$socket" capture-pane -p -J -t scan > "$work/after.txt"
  "$tmux" -S "$socket" kill-server
  [ "$(cat "$work/status")" = 0 ] || fail "$*: exit status $(cat "$work/status")"
  [ "$(wc -l < "$work/out.txt")" = $files ] || fail "$*: not $files lines on standard output"
}

# In a pane of 60 and of 40 columns, and in one that narrows from 60 to 40 as
# the line shows.
for size in "60 0" "40 0" "60 40"; do
  # shellcheck disable=SC2086 # the two numbers
  in_terminal $size "$tool" -j 1 "$slow"
  grep -Eq "$line" "$work/during.txt" || fail "$size: no progress line seen while the scan ran"
  if [ "$(grep -Fvx "$prompt" "$work/after.txt" | grep '[^ ]')" = "" ] ||
    grep -Fvx "$prompt" "$work/after.txt" | grep '[^ ]' | grep -Evq "$summary"; then
    fail "$size: the pane shows more than the prompt and the summary after the scan:
$(cat "$work/after.txt")"
  fi
done

in_terminal 60 0 "$tool" -j 1 -q "$slow"
grep -Eq "$line" "$work/during.txt" || fail "-q: no progress line seen while the scan ran"
if grep -Fvx "$prompt" "$work/after.txt" | grep -q '[^ ]'; then
  fail "-q: the pane shows more than the prompt after the scan:
$(cat "$work/after.txt")"
fi

in_terminal 100 0 "$tool" -j 1 --no-progress "$slow"
if grep -Eq 'files, |textures, ' "$work/during.txt" "$work/after.txt"; then
  fail "a progress line or a summary with --no-progress"
fi

# The legacy form takes no -j: one core gives it one thread.
if command -v taskset > /dev/null 2>&1; then
  cpu=$(taskset -cp $$ | sed 's/.*: *//; s/[-,].*//')
  in_terminal 100 0 taskset -c "$cpu" "$tool" "$slow"
  if grep -Eq 'files, |textures, ' "$work/during.txt" "$work/after.txt"; then
    fail "a progress line or a summary in the legacy form"
  fi
fi

cd "$work" || exit 1
"$tool" -j 1 "$slow" > out.txt 2> err.txt || fail "exit status $? with standard error to a file"
[ -s err.txt ] && fail "progress text on standard error that is not a terminal"

"$tool" -j 1 --progress "$slow" > out.txt 2> err.txt || fail "exit status $? with --progress"
tr '\r' '\n' < err.txt | grep -Eq "$line" || fail "no progress line with --progress"
# Nothing else: each redraw starts with a carriage return, and the last one
# blanks the line and leaves the cursor at its start, where the summary
# follows as the last line.
if tr '\r' '\n' < err.txt | grep -Ev "$line|$summary" | grep -q '[^ ]'; then
  fail "more than the progress line and the summary on standard error"
fi
tail -n 1 err.txt | tr '\r' '\n' | tail -n 1 | grep -Eq "$summary" || fail "no summary after the progress line"
[ "$(tail -n 1 err.txt | tr '\r' '\n' | tail -n 2 | head -n 1 | tr -d ' ')" = "" ] ||
  fail "the progress line is not erased before the summary"

# The summary counts what the scan met: a file cut short is damaged and its
# keys are no keys of the table; two names with one key are one repeated key.
mkdir "$work/mixed" || exit 1
texture4x4() {
  printf '\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\4\0\0\0\4\0\0\0'
  printf '\0\0\0\0\0\0\0\0\0\0\0\0\20\0\0\0'
  printf '%s' "$1"
}
texture4x4 0123456789abcdef > "$work/mixed/a.bmp"
texture4x4 0123456789abcdef > "$work/mixed/b.bmp"
texture4x4 0123 > "$work/mixed/torn.bmp"
"$tool" -j 1 --progress "$slow" mixed > out.txt 2> err.txt
[ $? = 1 ] || fail "not exit status 1 with a damaged file"
mixed="^$((files + 3)) textures, $((files + 2)) keys, 1 damaged file, 1 repeated key, [0-9]+\\.[0-9] s\$"
tail -n 1 err.txt | tr '\r' '\n' | tail -n 1 | grep -Eq "$mixed" ||
  fail "the summary does not count the damaged file and the repeated key: $(tail -n 1 err.txt | tr '\r' '\n' | tail -n 1)"

# Too short to show the line: no summary either.
mkdir "$work/empty" || exit 1
"$tool" --progress empty > out.txt 2> err.txt || fail "exit status $? with --progress on an empty directory"
[ -s err.txt ] && fail "--progress on a scan shorter than a second wrote to standard error: $(cat err.txt)"
echo "the progress line shows and goes as it should"
