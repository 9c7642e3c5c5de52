#!/bin/sh
# The configured man page as lintian checks it: man renders it without a
# single warning; and its header carries the version of project().
#   sh man_page.sh MAN PAGE VERSION
man=$1 page=$2 version=$3
status=0
warnings=$(MANROFFSEQ='' MANWIDTH=80 "$man" --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || status=1
if [ -n "$warnings" ]; then
    printf '%s\n' "man warns of $page:" "$warnings"
    status=1
fi
if ! head -n 1 "$page" | grep -q "^\.TH MIPSTAMP 1 \".*\" \"mipstamp $version\" \"User Commands\"\$"; then
    printf '%s\n' "the header of $page does not name mipstamp $version:" "$(head -n 1 "$page")"
    status=1
fi
if grep -n '@[A-Z_]*@' "$page"; then
    echo "$page keeps the placeholders above"
    status=1
fi
exit $status
