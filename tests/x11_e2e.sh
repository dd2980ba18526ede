#!/usr/bin/env bash
# End to end on real fonts and a real X server: index the Type 1 fonts of Debian's
# fonts-urw-base35, lmodern and xfonts-scalable with t1xlfd-scale, serve the folder with
# Xvfb, and check that the server lists and opens every name; then check the names against
# the values read off each font's own header.
#
# Usage: x11_e2e.sh PATH-TO-t1xlfd-scale. Exit 77 (skipped) when Xvfb or the fonts are
# missing, except under CI=true, where that is a failure.
set -euo pipefail
export LC_ALL=C

scale=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() {
    [ "${CI:-}" = true ] && fail "$* (required under CI)"
    echo "SKIP: $*"
    exit 77
}

for tool in Xvfb mkfontdir xlsfonts dpkg-query; do
    command -v "$tool" >/dev/null || skip "$tool is missing: install xvfb, xfonts-utils and x11-utils"
done
for package in fonts-urw-base35 lmodern xfonts-scalable; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || skip "package $package is missing"
done

work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fonts=$work/fonts
mkdir "$fonts"
# The packages also link some fonts under a second name; one copy of each file is enough.
dpkg-query -L fonts-urw-base35 lmodern xfonts-scalable | grep -E '\.(pfa|pfb)$' | while read -r file; do
    [ -e "$fonts/${file##*/}" ] || cp -L "$file" "$fonts/"
done
count=$(ls "$fonts" | wc -l)
[ "$count" -ge 100 ] || fail "only $count Type 1 fonts found"
ls "$fonts" | grep -q '[A-Z]' || fail "no mixed-case file names among the fonts"

"$scale" "$fonts" 2>"$work/scale.err" || fail "t1xlfd-scale exited $?: $(cat "$work/scale.err")"
[ -s "$work/scale.err" ] && fail "t1xlfd-scale complained: $(cat "$work/scale.err")"
index=$fonts/fonts.scale
entries=$(($(wc -l <"$index") - 1))
[ "$(head -n 1 "$index")" = "$entries" ] || fail "count line $(head -n 1 "$index") but $entries entries"
[ "$entries" = "$count" ] || fail "$entries entries for $count fonts"
tail -n +2 "$index" | cut -d' ' -f2- | sort >"$work/names"
mkfontdir "$fonts"

# --- what a user would check by eye, against each font's own header --------------------
# The cleartext up to "eexec", printable; sed ends the pipe early, which is no failure.
header() { head -c 65536 "$fonts/$1" | tr -d '\r' | tr -c '\n -~' ' ' | sed '/eexec/q' || true; }
problems=0
while read -r file name; do
    IFS=- read -r _ foundry family weight slant width _ _ _ _ _ spacing _ <<<"$name"
    text=$(header "$file")
    fixed=$(grep -o '/isFixedPitch *[a-z]*' <<<"$text" | tail -n 1 | awk '{print $2}' || true)
    full=$(grep -o '/FullName *([^)]*)' <<<"$text" | tail -n 1 || true)
    [ -n "$family" ] || { echo "empty family name: $file $name"; problems=$((problems + 1)); }
    if [ "$fixed" = true ] && [ "$spacing" != m ]; then echo "fixed pitch but $spacing: $file"; problems=$((problems + 1)); fi
    if [ "$fixed" != true ] && [ "$spacing" = m ]; then echo "spacing m but not fixed pitch: $file"; problems=$((problems + 1)); fi
    # Italic or Oblique as a word of the full name. (LMMathItalic10-Regular names itself
    # regular, and an upright word in the full name decides over the italic angle.)
    if grep -qiE '(^|[^a-z])(italic|oblique)' <<<"${full#*(}" && [ "$slant" = r ]; then
        echo "upright slant for $full: $file"; problems=$((problems + 1))
    fi
done < <(tail -n +2 "$index")
shared=$(uniq -d "$work/names")
[ -z "$shared" ] || { echo "names shared by two files:"; echo "$shared"; problems=$((problems + 1)); }
[ "$problems" = 0 ] || fail "$problems problems in the names"
echo "names agree with the headers of $entries fonts"

# --- served by a real X server ----------------------------------------------------------
# The server picks a free display itself and tells its number through -displayfd.
exec 3> >(cat >"$work/display")
Xvfb -displayfd 3 -nolisten tcp -fp "built-ins,$fonts" >"$work/xvfb.log" 2>&1 &
server=$!
exec 3>&-
display=
for _ in $(seq 100); do
    [ -s "$work/display" ] && display=:$(head -n 1 "$work/display") && break
    kill -0 "$server" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.1
done
[ -n "$display" ] || fail "Xvfb gave no display number: $(cat "$work/xvfb.log")"
xlsfonts -display "$display" >"$work/listed" || fail "xlsfonts could not reach $display"
sort -u "$work/listed" -o "$work/listed"
missing=$(comm -23 "$work/names" "$work/listed")
[ -z "$missing" ] || fail "names the server does not list: $missing"

# Opening a name makes the server load the font file and render its metrics. A busy server
# can refuse a connection now and then; that is retried, a font that fails to open is not.
export display
open_font() {
    for _ in 1 2 3 4 5; do
        out=$(xlsfonts -display "$display" -ll -fn "$1" 2>&1) && ! grep -q 'unable to open display' <<<"$out" && break
        sleep 0.2
    done
    if grep -q '^ *FONT ' <<<"$out"; then echo ok; else printf 'cannot open: %s: %s\n' "$1" "$(head -n 3 <<<"$out")"; fi
}
export -f open_font
opened=$(tr '\n' '\0' <"$work/names" | xargs -0 -P 4 -I{} bash -c 'open_font "$1"' _ {})
unopened=$(grep -v '^ok$' <<<"$opened" || true)
[ -z "$unopened" ] || fail "$unopened"
echo "Xvfb lists and opens all $entries names"
