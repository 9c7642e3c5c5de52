#!/bin/sh
# Runs the POSIX program and the Windows program (under Wine) on one generated
# directory: their lines must be the same, as sets with line endings
# normalised, and so must their exit statuses. Then each mends, with
# --update, a table that the other printed, and the other finds it whole.
# usage: both_programs.sh POSIX_PROGRAM WINDOWS_PROGRAM MAKE_TEXTURES WINE
set -u
posix=$1 windows=$2 maker=$3 wine=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/skins"
"$maker" mixed "$work/skins" || exit 1
cd "$work" || exit 1
"$posix" skins Y > posix.out 2> posix.err
posix_status=$?
"$wine" "$windows" skins Y > windows.out 2> windows.err
windows_status=$?
sort posix.out > posix.sorted
tr -d '\r' < windows.out | sort > windows.sorted
if ! cmp -s posix.sorted windows.sorted; then
  echo "the two programs' lines differ:"
  diff posix.sorted windows.sorted
  exit 1
fi
if [ "$posix_status" != "$windows_status" ]; then
  echo "exit status $posix_status on POSIX, $windows_status on Windows"
  exit 1
fi
echo "$(wc -l < posix.sorted) lines agree, exit status $posix_status on both"

# run PROGRAM ARGUMENTS...: runs the POSIX program or the Windows one.
run() {
  program=$1
  shift
  if [ "$program" = posix ]; then "$posix" "$@"; else "$wine" "$windows" "$@"; fi
}
for printer in posix windows; do
  mender=windows
  [ "$printer" = windows ] && mender=posix
  rm -rf pack table
  "$maker" tree pack/a 4 32 16 chain > /dev/null || exit 1
  run "$printer" -rY pack > table 2> /dev/null || { echo "$printer could not print the table"; exit 1; }
  cp pack/a/t1.bmp pack/a/t0.bmp  # repainted: t0 gives other hashes now
  "$maker" tree pack/new 1 8 8 flat > /dev/null || exit 1
  run "$mender" --check=table --update -r pack > /dev/null 2>&1
  if ! run "$printer" --check=table -r pack --quiet > check.out 2>&1; then
    echo "a table that $printer printed and $mender mended does not check out:"
    cat check.out
    exit 1
  fi
  echo "$mender mends a table that $printer printed"
done
