#!/usr/bin/env bash
# The coverage check against a real X server: Type 1 fonts of Debian's fonts-urw-base35,
# t1-cyrillic and culmus (whose encodings have signs and box drawing they lack), culmus-fancy
# (Hebrew fonts without Latin letters), lmodern,
# cm-super-minimal and texlive-base (every fourth of the last three), each named
# under every 8-bit encoding, served by Xvfb; x11-coverage compares what the server shows
# with the check and with the reference.
#
# Usage: x11_coverage.sh PATH-TO-x11-coverage. Exit 77 (skipped) when Xvfb or the fonts
# are missing, except under CI=true, where that is a failure.
set -euo pipefail
export LC_ALL=C

program=$1
# shellcheck source=xvfb.sh
. "$(dirname "$0")/xvfb.sh"

for tool in Xvfb dpkg-query; do
    command -v "$tool" >/dev/null || skip "$tool is missing: install xvfb"
done
for package in fonts-urw-base35 t1-cyrillic culmus culmus-fancy lmodern cm-super-minimal texlive-base; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || skip "package $package is missing"
done

make_work_folder
fonts=$work/fonts
mkdir "$fonts"
{
    dpkg-query -L fonts-urw-base35 t1-cyrillic culmus culmus-fancy | grep -E '\.(pfa|pfb)$'
    dpkg-query -L lmodern cm-super-minimal texlive-base | grep -E '\.(pfa|pfb)$' | sort | awk 'NR % 4 == 1'
} | while read -r file; do
    [ -e "$fonts/${file##*/}" ] || cp -L "$file" "$fonts/"
done
mapfile -t files < <(ls "$fonts")
[ "${#files[@]}" -ge 50 ] || fail "only ${#files[@]} Type 1 fonts found"
"$program" write "$fonts" "${files[@]}" || fail "could not write the index"

start_xvfb "built-ins,$fonts"
"$program" check "$fonts" "${files[@]}"
