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
#                             can show under names of that width class (unicode-count);
#   $work/unicode_tables      "NAME<TAB>TABLE" for each entry: the file above for its font
#                             and the width class of its name.
prepare_tables() {
    local encoding file name table
    mkdir -p "$work/encodings" "$work/unicode"
    for encoding in $(awk -F- '{ print $(NF - 1) "-" $NF }' "$work/names" | sort -u); do
        is_8bit_encoding "$encoding" || continue
        "$tools/encoding-codes" "$encoding" >"$work/encodings/$encoding" ||
            fail "libfontenc cannot serve the index's encoding $encoding"
    done
    while IFS=$'\t' read -r file name; do
        if fixed_width_name "$name"; then table=$work/unicode/$file.fixed; else table=$work/unicode/$file.proportional; fi
        printf '%s\t%s\n' "$name" "$table"
        [ -e "$table" ] && continue
        "$tools/unicode-count" --codes $(fixed_width_name "$name" && echo --fixed-width) "$fonts/$file" >"$work/unicode/list" ||
            fail "FreeType cannot open $file"
        sort "$work/unicode/list" >"$table"
    done <"$work/entries" >"$work/unicode_tables"
}

# True for a name with spacing m or c, where the server gives every glyph the font's cell
# width, so that empty zero-width glyphs show too.
fixed_width_name() {
    local spacing
    IFS=- read -r _ _ _ _ _ _ _ _ _ _ _ spacing _ <<<"$1"
    [ "$spacing" = m ] || [ "$spacing" = c ]
}

files_named() { awk -F'\t' -v name="$1" '$2 == name { print $1 }' "$work/entries"; }

# The awk functions the checks share: the registry-encoding of an XLFD name (its last two
# fields), and reading a file line by line into got, where a file that cannot be read ends
# the check.
awk_functions='
    function encoding_of(name,   n, field) { n = split(name, field, "-"); return field[n - 1] "-" field[n] }
    function must_read(file,   status) {
        status = (getline got < file)
        if (status < 0) { print "cannot read " file > "/dev/stderr"; exit 2 }
        return status
    }
    # Sets shown[CODE] for each code of the profile of name number n that shows a glyph, and
    # lists them in order[1..count]; returns count.
    function read_profile(n,   file, field, count) {
        delete shown
        delete order
        file = work "/profiles/" n
        while (must_read(file) > 0) {
            split(got, field, " ")
            if (field[1] == "char") { shown[field[2]] = 1; order[++count] = field[2] }
        }
        close(file)
        return count + 0
    }'

# E: an 8-bit entry promises a glyph for every code its encoding asks for under the
# coverage rule (encoding-codes: every letter, digit and ASCII of a text encoding, every code
# of one for symbols), or, in an encoding of a script other than Latin, for every letter of
# that script, digit and the space; a blank cell there is a wrong entry. One awk goes through all the
# names: "NAME<TAB>COUNT<TAB>FIRST-CODES" for each name with blank codes, then
# "checked<TAB>N".
blank_codes_of_8bit_names() {
    awk -v work="$work" "$awk_functions"'
        function load_asked(encoding,   file, field) {
            if (encoding in asked) return
            asked[encoding] = ""
            script[encoding] = ""
            file = work "/encodings/" encoding
            while (must_read(file) > 0) {
                split(got, field, " ")
                if (field[3] == 1) asked[encoding] = asked[encoding] " " field[1]
                if (field[4] == 1) script[encoding] = script[encoding] " " field[1]
            }
            close(file)
        }
        {
            encoding = encoding_of($0)
            if (encoding == "iso10646-1" || encoding ~ /-fontspecific$/) next  # as is_8bit_encoding
            ++checked
            load_asked(encoding)
            read_profile(NR)
            n = split(asked[encoding], codes, " ")
            missing = 0
            first = ""
            for (i = 1; i <= n; i++) if (!(codes[i] in shown) && ++missing <= 12) first = first codes[i] " "
            if (missing && script[encoding] != "") {  # the letters of its script in full will do
                n = split(script[encoding], codes, " ")
                for (i = 1; i <= n && codes[i] in shown; i++) {}
                if (i > n) missing = 0
            }
            if (missing) print $0 "\t" missing "\t" first
        }
        END { print "checked\t" checked + 0 }' "$work/names"
}

check_8bit_entries() {
    local name count codes
    checked_8bit=0
    blank_codes_of_8bit_names >"$work/blank_codes" || fail "could not check the 8-bit entries"
    while IFS=$'\t' read -r name count codes; do
        if [ "$name" = checked ]; then checked_8bit=$count; continue; fi
        record_failure "blank codes in $name ($(files_named "$name" | tr '\n' ' ')): $count of them, $codes"
    done <"$work/blank_codes"
    echo "8-bit entries: $checked_8bit names checked code by code"
}

# F: the iso10646-1 entry shows each character of FreeType's Unicode charmap of the font,
# and nothing else. Where several files share the name, the server opens one of them; the
# name is right if it shows the charmap of one of them. One awk goes through all the names:
# "NAME<TAB>SHOWN<TAB>REPORT" for each name that shows none of its files' charmaps, then
# "checked<TAB>N".
unicode_names_unlike_their_charmaps() {
    awk -F'\t' -v work="$work" "$awk_functions"'
        FILENAME == ARGV[1] { tables[$1] = tables[$1] "\t" $2; next }
        {
            if (encoding_of($0) != "iso10646-1") next
            ++checked
            count = read_profile(FNR)
            files = split(substr(tables[$0], 2), table, "\t")
            report = ""
            for (t = 1; t <= files; t++) {
                delete wanted
                size = 0
                missing = ""
                lacking = 0
                while (must_read(table[t]) > 0) {
                    wanted[got] = 1
                    ++size
                    if (!(got in shown) && ++lacking <= 8) missing = missing got " "
                }
                close(table[t])
                if (lacking == 0 && size == count) break
                extra = ""
                beyond = 0
                for (i = 1; i <= count; i++) if (!(order[i] in wanted) && ++beyond <= 8) extra = extra order[i] " "
                file = table[t]
                sub(/^.*\//, "", file)
                sub(/\.[a-z]*$/, "", file)
                report = report " " file ": FreeType " size ", missing " missing "extra " extra ";"
            }
            if (t > files) print $0 "\t" count "\t" report
        }
        END { print "checked\t" checked + 0 }' "$work/unicode_tables" "$work/names"
}

check_unicode_entries() {
    local name count report
    checked_unicode=0
    unicode_names_unlike_their_charmaps >"$work/unlike_charmaps" || fail "could not check the iso10646-1 entries"
    while IFS=$'\t' read -r name count report; do
        if [ "$name" = checked ]; then checked_unicode=$count; continue; fi
        record_failure "iso10646-1 name $name shows $count characters;$report"
    done <"$work/unlike_charmaps"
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
        join <(shown_codes "$2") <(awk '$2 != "0000" { print $1, $2 }' "$work/encodings/$encoding" | sort) |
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
