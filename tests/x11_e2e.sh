#!/usr/bin/env bash
# End to end on real fonts and a real X server. Indexes the Type 1 fonts of Debian's
# fonts-urw-base35, lmodern, xfonts-scalable and cm-super-minimal, and the bundled
# examples/sample.pfa, with t1xlfd-scale and
#  - checks the names against the values read off each font's own header;
#  - follows the README's X walkthrough on Xvfb: mkfontdir, xset +fp, xset fp rehash, and
#    xlsfonts must list exactly the names of the index (A);
#  - checks that header variants of a few URW fonts (CR-only line ends, a 0x1A byte in a
#    .pfb segment length, a CR-only .pfa made from a .pfb) get the names of their originals
#    and that the server opens them as the same fonts (C);
#  - opens every name of the index (D), checks that each 8-bit entry shows a glyph for
#    every code its encoding defines (E) and that each iso10646-1 entry shows FreeType's
#    Unicode charmap of the font (F);
#  - checks that every font file has a name of its own (G);
#  - with --glyphs-shown, also prints how many of the fonts' glyphs the index makes visible
#    (H), a figure that checks nothing (bench/glyphs-shown).
# The checks hold for whatever entries the index has: they loop over them.
#
# Usage: x11_e2e.sh [--glyphs-shown] PATH-TO-t1xlfd-scale [PATH-TO-t1xlfd [TOOLS-DIR]].
# t1xlfd defaults to the one next to t1xlfd-scale; TOOLS-DIR holds the test tools
# encoding-codes, unicode-count and type1-variant (default: tests/ next to t1xlfd-scale).
# Exit 77 (skipped) when Xvfb, the fonts or the tools are missing, except under CI=true,
# where that is a failure.
set -euo pipefail
export LC_ALL=C

glyphs_shown=false
[ "${1:-}" = --glyphs-shown ] && { glyphs_shown=true; shift; }
scale=$1
namer=${2:-$(dirname "$scale")/t1xlfd}
tools=${3-$(dirname "$scale")/tests}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=xvfb.sh
. "$here/xvfb.sh"
font_packages=(fonts-urw-base35 lmodern xfonts-scalable cm-super-minimal)

# For the checks that go on after a failure, so that all of them run: counted, then fatal at the end.

check_requirements() {
    local tool package
    for tool in Xvfb mkfontdir xset xlsfonts dpkg-query; do
        command -v "$tool" >/dev/null || skip "$tool is missing: install xvfb, xfonts-utils, x11-xserver-utils and x11-utils"
    done
    for package in "${font_packages[@]}" xfonts-encodings; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || skip "package $package is missing"
    done
    [ -x "$namer" ] || fail "no t1xlfd at $namer"
    for tool in encoding-codes unicode-count type1-variant; do
        [ -n "$tools" ] && [ -x "$tools/$tool" ] ||
            skip "test tool $tool is not built: build the tests (cmake --build) first"
    done
}

# B: one copy of each font file of the packages (they also link some fonts under a second
# path) in folder $fonts.
collect_fonts() {
    mkdir "$fonts"
    dpkg-query -L "${font_packages[@]}" | grep -E '\.(pfa|pfb)$' | while read -r file; do
        [ -e "$fonts/${file##*/}" ] || cp -L "$file" "$fonts/"
    done
    # The README's sample, which every check holds too: FreeType opens it and the server
    # opens each of its names.
    cp "$here/../examples/sample.pfa" "$fonts/"
    local count package
    count=$(ls "$fonts" | wc -l)
    [ "$count" -ge 170 ] || fail "only $count Type 1 fonts found"
    ls "$fonts" | grep '[A-Z]' >/dev/null || fail "no mixed-case file names among the fonts"
    for package in "${font_packages[@]}"; do
        dpkg-query -L "$package" | grep -E '\.(pfa|pfb)$' >/dev/null || fail "package $package has no Type 1 fonts"
    done
}

# Writes the index and its derived lists: $work/entries ("FILE<TAB>NAME", NAME lower-cased
# as the server lists it) and $work/names (the distinct names, sorted).
index_fonts() {
    "$scale" "$fonts" 2>"$work/scale.err" || fail "t1xlfd-scale exited $?: $(cat "$work/scale.err")"
    # Files of one name (cm-super's) each get an ADD_STYLE of their own, which check G
    # proves, and nothing is said of them: any message is a failure, but the index is still
    # checked.
    [ ! -s "$work/scale.err" ] || record_failure "t1xlfd-scale complained: $(cat "$work/scale.err")"
    index=$fonts/fonts.scale
    entries=$(($(wc -l <"$index") - 1))
    [ "$(head -n 1 "$index")" = "$entries" ] || fail "count line $(head -n 1 "$index") but $entries entries"
    tail -n +2 "$index" | awk '{ label = $1; sub(/^[^ ]* /, ""); print label "\t" tolower($0) }' >"$work/entries"
    cut -f2 "$work/entries" | sort -u >"$work/names"
    local repeated unlisted
    repeated=$(sort "$work/entries" | uniq -d)
    [ -z "$repeated" ] || fail "entries listed twice: $repeated"
    unlisted=$(comm -23 <(ls "$fonts" | grep -E '\.(pfa|pfb)$') <(cut -f1 "$work/entries" | sort -u))
    [ -z "$unlisted" ] || record_failure "fonts without an entry: $(echo $unlisted)"
}

# --- what a user would check by eye, against each font's own header --------------------
# The cleartext up to "eexec", printable; sed ends the pipe early, which is no failure.
header() { head -c 65536 "$fonts/$1" | tr -d '\r' | tr -c '\n -~' ' ' | sed '/eexec/q' || true; }

# Every name has the 14 fields of an XLFD name and a family. Fixed pitch and spacing m go
# together; Italic or Oblique as a word of the full name makes the slant other than
# upright. (LMMathItalic10-Regular names itself regular, and an upright word in the full
# name decides over the italic angle.)
check_names_against_headers() {
    local problems=0 file name text fixed full slanted previous=
    while IFS=$'\t' read -r file name; do
        IFS=- read -r _ _ family _ slant _ _ _ _ _ _ spacing _ <<<"$name"
        if [ "$file" != "$previous" ]; then
            text=$(header "$file")
            fixed=$(grep -o '/isFixedPitch *[a-z]*' <<<"$text" | tail -n 1 | awk '{print $2}' || true)
            full=$(grep -o '/FullName *([^)]*)' <<<"$text" | tail -n 1 || true)
            slanted=false
            grep -qiE '(^|[^a-z])(italic|oblique)' <<<"${full#*(}" && slanted=true
            previous=$file
        fi
        [[ "$name" =~ ^(-[^-]*){14}$ ]] || { echo "not 14 XLFD fields: $file $name"; problems=$((problems + 1)); }
        [ -n "$family" ] || { echo "empty family name: $file $name"; problems=$((problems + 1)); }
        if [ "$fixed" = true ] && [ "$spacing" != m ]; then echo "fixed pitch but $spacing: $file $name"; problems=$((problems + 1)); fi
        if [ "$fixed" != true ] && [ "$spacing" = m ]; then echo "spacing m but not fixed pitch: $file $name"; problems=$((problems + 1)); fi
        if $slanted && [ "$slant" = r ]; then
            echo "upright slant for $full: $file $name"; problems=$((problems + 1))
        fi
    done <"$work/entries"
    [ "$problems" = 0 ] || fail "$problems problems in the names"
    echo "names agree with the headers of $(cut -f1 "$work/entries" | sort -u | wc -l) fonts"
}

# G: a name that no other file has is the only way to ask the server for this very file.
check_own_names() {
    local without
    without=$(awk -F'\t' '{ files[$2] = files[$2] " " $1; count[$2]++; font[$1] = 1 }
        END { for (n in count) if (count[n] == 1) own[substr(files[n], 2)] = 1
              for (f in font) if (!(f in own)) print f }' "$work/entries" | sort)
    if [ -n "$without" ]; then
        echo "fonts without a name of their own:"
        awk -F'\t' 'NR == FNR { lonely[$1] = 1; next } $1 in lonely { print "  " $1 ": " $2 }' \
            <(echo "$without") "$work/entries"
        record_failure "$(wc -l <<<"$without") fonts have no name of their own"
    else
        echo "every font has a name of its own"
    fi
}

# A: the README's steps 2 to 4 on the running server.
check_walkthrough() {
    listed_scalable_names >"$work/listed_before"
    [ -z "$(comm -12 "$work/names" "$work/listed_before")" ] || fail "the server lists the index's names before it serves the folder"
    serve_folder "$fonts"
    check_listing "$work/names" "$work/listed_before"
    echo "after mkfontdir, xset +fp and xset fp rehash, xlsfonts lists exactly the $(wc -l <"$work/names") names of the index"
}

print_counts() {
    echo "checked: $entries entries, $(wc -l <"$work/names") names," \
        "$(awk -F- '{ print $(NF - 1) "-" $NF }' "$work/names" | sort -u | wc -l) encodings" \
        "($(awk -F- '{ print $(NF - 1) "-" $NF }' "$work/names" | sort -u | tr '\n' ' '| sed 's/ $//')), $(cut -f1 "$work/entries" | sort -u | wc -l) fonts"
}

. "$here/x11_e2e_server.sh"
. "$here/x11_e2e_variants.sh"
. "$here/x11_e2e_glyphs.sh"

check_requirements
make_work_folder
fonts=$work/fonts

collect_fonts
index_fonts
check_names_against_headers
make_variants
check_variant_names
start_xvfb built-ins
check_walkthrough
check_own_names
profile_all "$work/names" "$work/profiles"
echo "Xvfb opens all $(wc -l <"$work/names") names of the index"
prepare_tables
check_8bit_entries
check_unicode_entries
if $glyphs_shown; then print_glyphs_shown; fi
print_counts
unserve_folder "$fonts"
check_variants_served
[ "$failures" = 0 ] || fail "$failures checks failed"
echo "all checks passed"
