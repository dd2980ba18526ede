# Functions of the X server tests that talk to the server; sourced after xvfb.sh, which
# defines fail and $work. DISPLAY names the server once it runs.

# The scalable names the server lists, lower-cased and sorted (the server lower-cases the
# names of fonts.dir; XLFD names are case-insensitive).
listed_scalable_names() {
    xlsfonts >"$work/xlsfonts.out" || fail "xlsfonts could not reach $DISPLAY"
    grep -- '-0-0-0-0-' "$work/xlsfonts.out" | tr 'A-Z' 'a-z' | sort -u || true
}

# The README's steps 2 and 3 for folder $1, whose fonts.scale is already written: its
# fonts.dir, then the folder on the font path, reread.
serve_folder() {
    mkfontdir "$1" || fail "mkfontdir $1 failed"
    xset +fp "$1" || fail "xset +fp $1 failed"
    xset fp rehash || fail "xset fp rehash failed"
}

unserve_folder() {
    xset -fp "$1" || fail "xset -fp $1 failed"
}

# Checks that the server lists exactly the names of sorted file $1 (lower-cased) on top of
# the sorted listing $2 taken before the folder was served.
check_listing() {
    local names=$1 before=$2 after
    after=$(listed_scalable_names)
    local missing added
    missing=$(comm -23 "$names" <(echo "$after"))
    [ -z "$missing" ] || fail "names the server does not list: $missing"
    added=$(comm -13 "$before" <(echo "$after") | comm -23 - "$names")
    [ -z "$added" ] || fail "the server lists names that are not in the index: $added"
}

# Opens font name $1 and writes its profile to file $2: what `xlsfonts -lll` tells of it
# (name, bounds, properties) but, of the character metrics, only the lines of characters
# with non-zero metrics, "char CODE WIDTH LEFT RIGHT ASCENT DESCENT ATTRIBUTES" with CODE as
# four lowercase hex digits (row and column for two-byte fonts). Opening makes the server
# load the font file and render every character's metrics. A busy server can refuse a
# connection now and then; that is retried, a font that fails to open is not. Prints "ok"
# or why the font did not open.
profile_font() {
    local out
    for _ in 1 2 3 4 5; do
        out=$(xlsfonts -lll -fn "$1" 2>&1) && ! grep -q 'unable to open display' <<<"$out" && break
        sleep 0.2
    done
    if ! grep -q '^ *FONT ' <<<"$out"; then
        printf 'cannot open: %s: %s\n' "$1" "$(head -n 3 <<<"$out")"
        return
    fi
    awk '$1 !~ /^0x/ { print; next }
         $3 != 0 || $4 != 0 || $5 != 0 || $6 != 0 || $7 != 0 { print "char", substr($1, 3), $3, $4, $5, $6, $7, $8 }' \
        <<<"$out" >"$2"
    echo ok
}

# The character codes of a profile that show a glyph, sorted.
shown_codes() {
    awk '$1 == "char" { print $2 }' "$1" | sort
}

# Profiles every name of sorted file $1 into folder $2 (file N for the name on line N),
# four at a time; fails naming the fonts that did not open.
profile_all() {
    local names=$1 into=$2 failures
    mkdir -p "$into"
    export -f profile_font
    failures=$(awk '{ print NR "\t" $0 }' "$names" | tr '\t\n' '\0\0' |
        xargs -0 -r -n 2 -P 4 bash -c 'profile_font "$2" "$0/$1"' "$into" |
        grep -v '^ok$' || true)
    [ -z "$failures" ] || fail "$failures"
}
