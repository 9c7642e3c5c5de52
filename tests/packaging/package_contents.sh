#!/bin/sh
# Makes the .tar.gz, and the .deb where dpkg-deb is at hand, from BUILD with
# cpack, in a scratch directory, and checks what each holds beside the
# installed tree: lintian's override for the static binary is in the .deb
# alone, never in the tarball.
#   sh package_contents.sh CPACK BUILD static|dynamic [DPKG_DEB]
cpack=$1 build=$2 linking=$3 dpkgDeb=${4:-}
work=$(mktemp -d) || exit 1
trap 'rm -rf -- "$work"' EXIT
status=0
fail() {
    printf '%s\n' "$@"
    status=1
}

# Runs cpack for generator $1 into the scratch directory; prints its log on failure.
pack() {
    "$cpack" -G "$1" -B "$work/$1" --config "$build/CPackConfig.cmake" >"$work/$1.log" 2>&1 || {
        cat "$work/$1.log"
        exit 1
    }
}

pack TGZ
set -- "$work"/TGZ/mipstamp-*.tar.gz
[ -f "$1" ] || fail "cpack -G TGZ made no mipstamp-*.tar.gz"
listing=$(tar -tzf "$1") || fail "tar can't list $1"
case $listing in
    *lintian*) fail "the tarball carries lintian's files:" "$(printf '%s\n' "$listing" | grep lintian)" ;;
esac
printf '%s\n' "$listing" | grep -q '/bin/mipstamp$' || fail "the tarball holds no bin/mipstamp:" "$listing"

if [ -n "$dpkgDeb" ]; then
    pack DEB
    set -- "$work"/DEB/mipstamp_*.deb
    [ -f "$1" ] || fail "cpack -G DEB made no mipstamp_*.deb"
    listing=$("$dpkgDeb" -c "$1" | sed 's/.* \.\//\//') || fail "dpkg-deb can't list $1"
    override=$(printf '%s\n' "$listing" | grep -x '/usr/share/lintian/overrides/mipstamp')
    if [ "$linking" = static ] && [ -z "$override" ]; then
        fail "the .deb of the static binary lacks lintian's override:" "$listing"
    fi
    if [ "$linking" != static ] && [ -n "$override" ]; then
        fail "the .deb of a dynamic binary carries lintian's override for a static one"
    fi
fi
exit $status
