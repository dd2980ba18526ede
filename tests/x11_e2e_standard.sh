#!/usr/bin/env bash
# The standard PostScript names on a real X server: indexes the fonts of Debian's
# fonts-urw-base35 with t1xlfd-scale, serves the folder on Xvfb and opens the names that
# programs ask for (xfig's Times, Tk's Helvetica and Courier, Symbol). Each must open the
# URW clone of that face, as its header name opens it: the same bounds and widths.
#
# Usage: x11_e2e_standard.sh PATH-TO-t1xlfd-scale. Exit 77 (skipped) when Xvfb or the fonts
# are missing, except under CI=true, where that is a failure.
set -euo pipefail
export LC_ALL=C

scale=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=xvfb.sh
. "$here/xvfb.sh"


for tool in Xvfb mkfontdir xset xlsfonts dpkg-query; do
    command -v "$tool" >/dev/null || skip "$tool is missing: install xvfb, xfonts-utils, x11-xserver-utils and x11-utils"
done
dpkg-query -W -f='${Status}' fonts-urw-base35 2>/dev/null | grep -q 'ok installed' || skip "fonts-urw-base35 is missing"

make_work_folder
fonts=$work/fonts
. "$here/x11_e2e_server.sh"

mkdir "$fonts"
dpkg-query -L fonts-urw-base35 | grep -E '\.(pfa|pfb)$' | while read -r file; do cp -L "$file" "$fonts/"; done
[ "$(ls "$fonts" | wc -l)" = 35 ] || fail "fonts-urw-base35 has $(ls "$fonts" | wc -l) Type 1 fonts, not 35"
"$scale" "$fonts" || fail "t1xlfd-scale exited $?"

start_xvfb built-ins
serve_folder "$fonts"

# What the server tells of an opened font but its name and the properties that spell it:
# bounds, ascent, descent, widths, the other properties.
metrics() {
    xlsfonts -ll -fn "$1" 2>/dev/null |
        grep -vE '^(name:| +(FONT|FOUNDRY|FAMILY_NAME|WEIGHT_NAME|SLANT|SETWIDTH_NAME|ADD_STYLE_NAME|SPACING) )' || true
}

# PATTERN, the file that must answer it, and that file's header name at the same size (the
# encoding is the one the pattern opens).
while read -r pattern file own; do
    opened=$(xlsfonts -fn "$pattern" 2>/dev/null | head -n 1)
    [ -n "$opened" ] || fail "$pattern opens nothing"
    grep -qF "$file ${opened%%--*}--0-0-0-0-" "$fonts/fonts.scale" ||
        fail "$pattern opens $opened, which is not $file's"
    [ -n "$(metrics "$opened")" ] || fail "$opened did not open"
    own="${own%-*-*}-${opened#"${opened%-*-*}-"}"  # under the encoding the pattern opened
    own=$(xlsfonts -fn "$own" 2>/dev/null | head -n 1)  # its header name, or its usual one: the same font
    [ -n "$own" ] || fail "$file's own name opens nothing"
    [ "$(metrics "$opened")" = "$(metrics "$own")" ] || fail "$opened does not open $file as $own does"
    echo "ok: $pattern opens $file"
done <<'PATTERNS'
-*-times-medium-r-normal--16-*-*-*-*-*-iso8859-1 NimbusRoman-Regular.pfb -urw-nimbus roman-regular-r-normal--16-*-*-*-*-*-iso8859-1
-*-courier-medium-r-normal-*-12-*-*-*-*-*-*-* NimbusMonoPS-Regular.pfb -urw-nimbus mono ps-regular-r-normal-*-12-*-*-*-*-*-iso8859-1
-*-helvetica-bold-r-normal-*-14-*-*-*-*-*-iso8859-1 NimbusSans-Bold.pfb -urw-nimbus sans-bold-r-*-*-14-*-*-*-*-*-iso8859-1
-*-symbol-medium-r-normal-*-12-*-*-*-*-*-adobe-fontspecific StandardSymbolsPS.pfb -urw-standard symbols ps-regular-r-normal-*-12-*-*-*-*-*-adobe-fontspecific
PATTERNS
