# Functions of the end-to-end test that check the glyphs the X server shows through the
# index against what the encodings define (libfontenc) and what the fonts hold (FreeType);
# sourced by x11_e2e.sh after the names were profiled (x11_e2e_server.sh). They read
#   $work/entries       "FILE<TAB>NAME" for each entry of the index, NAME lower-cased;
#   $work/names         the distinct names, sorted; $work/profiles/N profiles line N;
#   $fonts              the folder of the font files; $tools the test tools' folder.
# Each check reports what failed with record_failure instead of stopping, so that all of
# them run.

encoding_of() { awk -F- '{ print $(NF - 1) "-" $NF }' <<<"$1"; }

# An 8-bit entry: one whose registry-encoding maps byte codes through libfontenc. The two
# others are iso10646-1 (Unicode itself) and the font's own encoding (*-fontspecific).
is_8bit_encoding() { [ "$1" != iso10646-1 ] && [[ "$1" != *-fontspecific ]]; }

# The tables the checks compare with, one file each, made before the checks read them:
#   $work/encodings/ENCODING  encoding-codes' "CODE UNICODE REQUIRED" for each 8-bit
#                             encoding of the index; an encoding that libfontenc cannot
#                             serve to a Type 1 font is a failure of the index;
#   $work/unicode/FILE.WIDTH  the code points that FreeType's Unicode charmap of each font
#                             can show under names of that width class (unicode-count).
prepare_tables() {
    local encoding file width
    mkdir -p "$work/encodings" "$work/unicode"
    for encoding in $(awk -F- '{ print $(NF - 1) "-" $NF }' "$work/names" | sort -u); do
        is_8bit_encoding "$encoding" || continue
        "$tools/encoding-codes" "$encoding" >"$work/encodings/$encoding" ||
            fail "libfontenc cannot serve the index's encoding $encoding"
    done
    while IFS=$'\t' read -r file name; do
        width=$(width_class "$name")
        [ -e "$(unicode_table "$file" "$width")" ] && continue
        "$tools/unicode-count" --codes $([ "$width" = fixed ] && echo --fixed-width) "$fonts/$file" >"$work/unicode/list" ||
            fail "FreeType cannot open $file"
        sort "$work/unicode/list" >"$(unicode_table "$file" "$width")"
    done <"$work/entries"
}

# "fixed" for a name with spacing m or c, where the server gives every glyph the font's
# cell width, so that empty zero-width glyphs show too; else "proportional".
width_class() {
    local spacing
    IFS=- read -r _ _ _ _ _ _ _ _ _ _ _ spacing _ <<<"$1"
    if [ "$spacing" = m ] || [ "$spacing" = c ]; then echo fixed; else echo proportional; fi
}

encoding_table() { echo "$work/encodings/$1"; }
unicode_table() { echo "$work/unicode/$1.$2"; }

# Calls $1 NAME PROFILE for every distinct name of the index.
for_each_name() {
    local n=0 name
    while IFS= read -r name; do
        n=$((n + 1))
        "$1" "$name" "$work/profiles/$n"
    done <"$work/names"
}

files_named() { awk -F'\t' -v name="$1" '$2 == name { print $1 }' "$work/entries"; }

# E: an 8-bit entry promises a glyph for every code its encoding asks for under the
# coverage rule (encoding-codes: every letter, digit and ASCII of a text encoding, every code
# of one for symbols); a blank cell there is a wrong entry.
check_codes_of_8bit_name() {
    local encoding missing
    encoding=$(encoding_of "$1")
    is_8bit_encoding "$encoding" || return 0
    checked_8bit=$((checked_8bit + 1))
    missing=$(comm -23 <(awk '$3 == 1 { print $1 }' "$(encoding_table "$encoding")" | sort) <(shown_codes "$2"))
    [ -z "$missing" ] && return 0
    record_failure "blank codes in $1 ($(files_named "$1" | tr '\n' ' ')): $(wc -l <<<"$missing") of them, $(head -n 12 <<<"$missing" | tr '\n' ' ')"
}

check_8bit_entries() {
    checked_8bit=0
    for_each_name check_codes_of_8bit_name
    echo "8-bit entries: $checked_8bit names checked code by code"
}

# F: the iso10646-1 entry shows each character of FreeType's Unicode charmap of the font,
# and nothing else. Where several files share the name, the server opens one of them; the
# name is right if it shows the charmap of one of them.
check_unicode_name() {
    [ "$(encoding_of "$1")" = iso10646-1 ] || return 0
    checked_unicode=$((checked_unicode + 1))
    local shown file table report=
    shown=$(shown_codes "$2")
    while IFS= read -r file; do
        table=$(unicode_table "$file" "$(width_class "$1")")
        [ "$shown" = "$(cat "$table")" ] && return 0
        report+=" $file: FreeType $(wc -l <"$table"), missing $(comm -23 "$table" <(echo "$shown") | head -n 8 | tr '\n' ' ')"
        report+="extra $(comm -13 "$table" <(echo "$shown") | head -n 8 | tr '\n' ' ');"
    done < <(files_named "$1")
    record_failure "iso10646-1 name $1 shows $(grep -c . <<<"$shown") characters;$report"
}

check_unicode_entries() {
    checked_unicode=0
    for_each_name check_unicode_name
    echo "iso10646-1 entries: $checked_unicode names checked against FreeType's Unicode charmaps"
}

# The Unicode code points that the profile $2 of name $1 shows: the codes themselves for
# iso10646-1, through the encoding's code-to-Unicode map of libfontenc for 8-bit entries,
# none for a font's own encoding (no map says what its codes are).
unicode_shown() {
    local encoding
    encoding=$(encoding_of "$1")
    if [ "$encoding" = iso10646-1 ]; then
        shown_codes "$2"
    elif is_8bit_encoding "$encoding"; then
        join <(shown_codes "$2") <(awk '$2 != "0000" { print $1, $2 }' "$(encoding_table "$encoding")" | sort) |
            awk '{ print $2 }'
    fi
}

# H: how much of the fonts the index makes visible. Could show: the characters of each
# file's FreeType Unicode charmap that show (under a fixed-width name if the file has one),
# summed over the folder's files (one copy of each file name). Shown: those of them that
# some entry of the file shows, through iso10646-1 or an 8-bit encoding's code-to-Unicode
# map (libfontenc). A code shown whose Unicode is no character of the charmap (a glyph found
# by name) is counted apart.
print_glyphs_shown() {
    local n=0 name file table shown outside could
    : >"$work/pairs"
    while IFS= read -r name; do
        n=$((n + 1))
        unicode_shown "$name" "$work/profiles/$n" >"$work/unicode_shown"
        while IFS= read -r file; do
            sed "s|^|$file\t|" "$work/unicode_shown" >>"$work/pairs"
        done < <(files_named "$name")
    done <"$work/names"
    sort -u "$work/pairs" -o "$work/pairs"
    : >"$work/could"
    for file in $(cut -f1 "$work/entries" | sort -u); do
        table=$work/unicode/$file.fixed
        [ -e "$table" ] || table=$work/unicode/$file.proportional
        sed "s|^|$file\t|" "$table" >>"$work/could"
    done
    sort -u "$work/could" -o "$work/could"
    could=$(wc -l <"$work/could")
    shown=$(comm -12 "$work/pairs" "$work/could" | wc -l)
    outside=$(comm -23 "$work/pairs" "$work/could" | wc -l)
    echo "glyphs shown through the index: $shown of the $could characters that the fonts can show (FreeType's Unicode charmaps)" \
        "($(awk -v s="$shown" -v c="$could" 'BEGIN { printf "%.1f", c ? 100 * s / c : 0 }')%), and $outside codes" \
        "shown by glyph name beyond those"
}
