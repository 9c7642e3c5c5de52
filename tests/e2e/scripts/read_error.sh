#!/bin/sh
# A real read error, from a file system that checks its data: a btrfs image
# on a loop device, one data block of a texture corrupted behind its back.
# The error inside the top level, and inside a level no line reports, must
# both give ERROR!!!! 20 and the system's words, with exit status 1.
# Needs root, loop devices and mkfs.btrfs; exits 77 (skipped) without them.
# usage: read_error.sh MIPSTAMP
set -u
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
[ "$(id -u)" = 0 ] && command -v mkfs.btrfs >/dev/null && command -v python3 >/dev/null || exit 77
work=$(mktemp -d)
device=
cleanup() {
  cd /
  umount "$work/mnt" 2>/dev/null
  [ -n "$device" ] && losetup -d "$device" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
truncate -s 256M "$work/image" && mkfs.btrfs -q "$work/image" >/dev/null 2>&1 || exit 77
device=$(losetup -f --show "$work/image" 2>/dev/null) || exit 77
mkdir "$work/mnt" && mount "$device" "$work/mnt" 2>/dev/null || exit 77
mkdir "$work/mnt/d"

# top.bmp: 1024x1024, one level; chain.bmp: 512x512 with its full chain.
# Each holds random texels; the marker bytes say where to corrupt.
python3 - "$work/mnt/d" <<'PY'
import os, struct, sys
def texture(width, height, size, texels):
    header = bytearray(44)
    struct.pack_into('<III', header, 20, width, height, 0)
    struct.pack_into('<I', header, 40, size)
    return bytes(header) + texels
rng = os.urandom
top = bytearray(rng(1 << 20)); top[500000:500016] = b'TOP-MARKER-BYTES'
chain = bytearray(rng(349525)); chain[300000:300016] = b'CHN-MARKER-BYTES'
open(sys.argv[1] + '/top.bmp', 'wb').write(texture(1024, 1024, 1 << 20, bytes(top)))
open(sys.argv[1] + '/chain.bmp', 'wb').write(texture(512, 512, 349525, bytes(chain)))
PY
sync
umount "$work/mnt" || exit 1
python3 - "$device" <<'PY' || exit 1
import sys
with open(sys.argv[1], 'r+b') as disk:
    data = disk.read()
    for marker in (b'TOP-MARKER-BYTES', b'CHN-MARKER-BYTES'):
        at = data.find(marker)
        if at < 0 or data.find(marker, at + 1) >= 0:
            sys.exit('marker not found once: %r' % marker)
        disk.seek(at)
        disk.write(b'X')
PY
mount "$device" "$work/mnt" || exit 1
cd "$work/mnt" || exit 1
"$tool" d > out 2> err
status=$?
expected_err="mipstamp: d/chain.bmp: Input/output error
mipstamp: d/top.bmp: Input/output error"
fail=0
[ "$status" = 1 ] || { echo "exit status $status, not 1"; fail=1; }
[ "$(cat err)" = "$expected_err" ] || { echo "standard error:"; cat err; fail=1; }
[ "$(grep -c '^ERROR!!!! 20$' out)" = 2 ] || { echo "standard output:"; cat out; fail=1; }
[ "$(grep -c '^Tarvik::addReplacement' out)" = 2 ] || { echo "standard output:"; cat out; fail=1; }
[ $fail = 0 ] && echo "read errors reported: exit status 1, ERROR!!!! 20 for both files"
exit $fail
