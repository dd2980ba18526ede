#!/usr/bin/env bash
# End to end on Debian's Type 1 folder as its packages make it: the fonts their fragments in
# /etc/X11/fonts/Type1 name, linked from /usr/share/fonts/X11/Type1; fonts.scale joined from
# the fragments as update-fonts-scale joins them, fonts.alias from the packages' alias files
# as update-fonts-alias does. t1xlfd-scale re-indexes the folder with both in place, then
# mkfontdir, and on Xvfb every alias of fonts.alias must open: the names the fragments gave
# that the new index does not give are kept, and lead to the same files.
#
# Usage: x11_e2e_aliases.sh PATH-TO-t1xlfd-scale. Exit 77 (skipped) when Xvfb, the tools or
# the packages' fragments and aliases are missing, except under CI=true, where that is a
# failure.
set -euo pipefail
export LC_ALL=C

scale=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=xvfb.sh
. "$here/xvfb.sh"
etc=/etc/X11/fonts/Type1
fonts=/usr/share/fonts/X11/Type1


for tool in Xvfb mkfontdir xset xlsfonts; do
    command -v "$tool" >/dev/null || skip "$tool is missing: install xvfb, xfonts-utils, x11-xserver-utils and x11-utils"
done
compgen -G "$etc/*.scale" >/dev/null && compgen -G "$etc/*.alias" >/dev/null && [ -d "$fonts" ] ||
    skip "no fragments and aliases in $etc: install fonts-urw-base35 and t1-cyrillic"

make_work_folder
. "$here/x11_e2e_server.sh"

folder=$work/Type1
mkdir "$folder"
for fragment in "$etc"/*.scale; do
    while read -r file name; do
        [ -f "$fonts/$file" ] || continue  # the count line too, as update-fonts-scale skips it
        [ -e "$folder/$file" ] || ln -s "$fonts/$file" "$folder/$file"
        echo "$file $name"
    done <"$fragment"
done >"$work/lines"
{ wc -l <"$work/lines" | tr -d ' '; cat "$work/lines"; } >"$folder/fonts.scale"
{
    echo '!! fonts.alias -- automatically generated file.  DO NOT EDIT.'
    for file in "$etc"/*.alias; do
        echo "!! $file"
        cat "$file"
    done
} >"$folder/fonts.alias"
cp "$folder/fonts.alias" "$work/aliases"

"$scale" "$folder" 2>"$work/scale.err" || fail "t1xlfd-scale exited $?: $(cat "$work/scale.err")"
grep -q "fonts.scale: kept " "$work/scale.err" || fail "no names kept: $(cat "$work/scale.err")"
cmp -s "$folder/fonts.alias" "$work/aliases" || fail "fonts.alias was changed"

# The aliases: the first word of each line that is no comment, in double quotes or bare.
sed -n -e 's/^"\([^"]*\)".*/\1/p;t' -e 's/^\([^"! \t][^ \t]*\)[ \t].*/\1/p' "$work/aliases" >"$work/alias-names"
count=$(wc -l <"$work/alias-names")
[ "$count" -ge 300 ] || fail "only $count aliases in the packages' alias files"

start_xvfb built-ins
serve_folder "$folder"
failed=$(tr '\n' '\0' <"$work/alias-names" |
    xargs -0 -r -n 1 -P 4 sh -c 'xlsfonts -l -fn "$0" 2>&1 | grep -q "^ *FONT\|^DIR" || echo "$0"' || true)
[ -z "$failed" ] || fail "aliases that do not open: $failed"
echo "Xvfb opens all $count aliases of the folder's fonts.alias after re-indexing"
