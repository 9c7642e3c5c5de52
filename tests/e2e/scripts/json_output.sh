#!/bin/sh
# The json form of a generated tree (-r, -Y, damaged files, names that aren't
# UTF-8) read by a standard json tool: it parses, it holds one texture per
# "*.bmp" file, and the names that aren't UTF-8 carry their bytes.
# usage: json_output.sh MIPSTAMP MAKE_TEXTURES python3|jq PATH_OF_THAT_TOOL
set -u
tool=$1 maker=$2 kind=$3 reader=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  printf '%s\n' "json_output.sh ($kind): $*"
  exit 1
}

cd "$work" || exit 1
mkdir -p tree/mixed tree/examples || exit 1
"$maker" mixed tree/mixed || exit 1
"$maker" examples tree/examples || exit 1
latin1=$(printf 'caf\351')
stray=$(printf 'dir\377')
mkdir "tree/$stray" || exit 1
cp tree/examples/Rock.bmp "tree/$latin1.bmp" || exit 1
cp tree/examples/Wall.bmp "tree/$stray/w.bmp" || exit 1

"$tool" -r -Y --format=json tree > out.json 2> err.txt
status=$?
[ "$status" = 1 ] || fail "exit status $status, not 1 (the damaged files)"
files=$(find tree -type f -iname '*.bmp' | wc -l)
[ "$files" -gt 20 ] || fail "only $files files made"

case $kind in
python3)
  "$reader" -m json.tool out.json > /dev/null || fail "python3 -m json.tool rejects the output"
  "$reader" - "$files" out.json <<'PYTHON' || fail "the document is not as expected"
import json
import sys

files = int(sys.argv[1])
with open(sys.argv[2], "rb") as stream:
    doc = json.loads(stream.read().decode("utf-8"))
textures = doc["textures"]
assert doc["tool"] == "mipstamp" and doc["hash"] == "superfasthash", doc
assert len(textures) == files, (len(textures), files)
latin1 = [t for t in textures if t.get("file_bytes") == list(b"caf\xe9.bmp")]
assert len(latin1) == 1 and latin1[0]["file"] == "caf\ufffd.bmp", latin1
assert latin1[0]["replacement_bytes"] == list(b"CAF\xe9.TGA"), latin1
stray = [t for t in textures if t.get("directory_bytes") == list(b"tree/dir\xff")]
assert len(stray) == 1 and stray[0]["file"] == "w.bmp", stray
assert not any("file_bytes" in t for t in textures if t is not latin1[0])
assert any(level["level"] == 16 for t in textures for level in t.get("levels", []))
assert any("problem" in t for t in textures)
PYTHON
  ;;
jq)
  "$reader" -e . out.json > /dev/null || fail "jq rejects the output"
  count=$("$reader" '.textures | length' out.json)
  [ "$count" = "$files" ] || fail "$count textures for $files files"
  "$reader" -e '[.textures[] | select(.file_bytes == [99, 97, 102, 233, 46, 98, 109, 112])]
      | length == 1 and .[0].file == "caf\ufffd.bmp"
        and .[0].replacement_bytes == [67, 65, 70, 233, 46, 84, 71, 65]' out.json > /dev/null ||
    fail "no texture with the bytes of caf\\351.bmp"
  "$reader" -e '[.textures[] | select(.directory_bytes == [116, 114, 101, 101, 47, 100, 105, 114, 255])]
      | length == 1' out.json > /dev/null || fail "no texture in the directory tree/dir\\377"
  "$reader" -e '[.textures[] | select(has("file_bytes"))] | length == 1' out.json > /dev/null ||
    fail "file_bytes on a name that is UTF-8"
  "$reader" -e 'any(.textures[]; any(.levels[]?; .level == 16)) and any(.textures[]; has("problem"))' \
    out.json > /dev/null || fail "no level 16, or no problem"
  ;;
*)
  fail "unknown reader"
  ;;
esac
echo "$files textures read by $kind"
