#!/bin/sh
# Runs the POSIX program and the Windows program (under Wine) on one generated
# directory: their lines must be the same, as sets with line endings
# normalised, and so must their exit statuses.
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
