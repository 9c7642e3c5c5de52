#!/bin/sh
# Installs BUILD with `cmake --install` into a scratch root under the prefix
# /usr, as the .deb lays it out, and checks the tree: exactly the files a
# package carries, directories 0755, files 0644 and the program 0755; the man
# page and the changelog compressed as Debian wants (gzip -9, no name, no
# time); the version of project() in the man page, the changelog and the
# program's --version.
#   sh install_tree.sh CMAKE BUILD VERSION static|dynamic
cmake=$1 build=$2 version=$3 linking=$4
root=$(mktemp -d) || exit 1
trap 'rm -rf -- "$root"' EXIT
status=0
fail() {
    printf '%s\n' "$@"
    status=1
}

DESTDIR=$root "$cmake" --install "$build" --prefix /usr >"$root.log" 2>&1 || {
    cat "$root.log"
    rm -f "$root.log"
    exit 1
}
rm -f "$root.log"
cd "$root" || exit 1

expected="./usr/bin/mipstamp
./usr/share/bash-completion/completions/mipstamp
./usr/share/doc/mipstamp/changelog.gz
./usr/share/doc/mipstamp/copyright
./usr/share/fish/vendor_completions.d/mipstamp.fish
./usr/share/man/man1/mipstamp.1.gz
./usr/share/zsh/vendor-completions/_mipstamp"
# lintian's override for the static binary comes with the static binary alone.
[ "$linking" = static ] && expected="$expected
./usr/share/lintian/overrides/mipstamp"
expected=$(printf '%s\n' "$expected" | LC_ALL=C sort)
installed=$(find . ! -type d | LC_ALL=C sort)
[ "$installed" = "$expected" ] || fail "installed:" "$installed" "expected:" "$expected"

wrongModes=$(find ./usr -type d ! -perm 0755; find ./usr -type f ! -perm 0644 ! -path ./usr/bin/mipstamp)
# CMake creates directories through the umask, so a umask other than 022 shows here.
[ -z "$wrongModes" ] || fail "neither a directory of mode 0755 nor a file of mode 0644 (umask $(umask)):" \
    "$wrongModes"
[ -n "$(find ./usr/bin/mipstamp -perm 0755)" ] || fail "usr/bin/mipstamp is not of mode 0755"

# The gzip header (RFC 1952): 31 139, method 8, no flags (so no name), a
# zero time, extra flags 2 (the slowest, best compression).
for file in ./usr/share/man/man1/mipstamp.1.gz ./usr/share/doc/mipstamp/changelog.gz; do
    header=$(od -An -tu1 -N9 "$file" | tr -s ' \n' ' ')
    [ "$header" = " 31 139 8 0 0 0 0 0 2 " ] || fail "$file has the gzip header$header"
    gzip -t "$file" || fail "$file is no whole gzip file"
done

head=$(gzip -dc ./usr/share/man/man1/mipstamp.1.gz | head -n 1)
case $head in
    *\"mipstamp\ $version\"*) ;;
    *) fail "the man page's header does not name mipstamp $version: $head" ;;
esac
head=$(gzip -dc ./usr/share/doc/mipstamp/changelog.gz | head -n 1)
case $head in
    "mipstamp ($version) "*) ;;
    *) fail "the changelog's first entry is not mipstamp ($version): $head" ;;
esac
head=$(head -n 1 ./usr/share/doc/mipstamp/copyright)
[ "$head" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "the copyright file is not in the machine-readable format: $head"
out=$(./usr/bin/mipstamp --version) || fail "mipstamp --version failed"
[ "$out" = "mipstamp $version" ] || fail "mipstamp --version printed: $out"
exit $status
