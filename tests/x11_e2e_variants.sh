# Functions of the end-to-end test for header variants: copies of a few fonts stored
# differently (type1-variant: CR-only line ends, a 0x1A length byte, a CR-only .pfa made
# from a .pfb) must get exactly the names of their originals, from t1xlfd alone and in the
# index, and the X server must open those names and see the same font in them. Sourced by
# x11_e2e.sh, which defines fail, $work, $fonts, $scale, $namer and $tools, after the
# server functions.

# URW fonts whose variants are made: the C059 faces, a sans, a fixed-pitch and a symbol font.
variant_fonts=(C059-Roman C059-Bold C059-Italic C059-BdIta NimbusSans-Regular NimbusMonoPS-Regular StandardSymbolsPS)
variant_kinds=(cr pad1a pfa-cr)

# The file name a variant of .pfb file $2 of kind $1 gets.
variant_file_name() {
    if [ "$1" = pfa-cr ]; then echo "${2%.pfb}.pfa"; else echo "$2"; fi
}

# Fills $work/variants/original with the chosen fonts and $work/variants/KIND with their
# variants of each kind.
make_variants() {
    local kind base
    mkdir -p "$work/variants/original"
    for base in "${variant_fonts[@]}"; do
        [ -e "$fonts/$base.pfb" ] || fail "$base.pfb is not among the fonts"
        cp "$fonts/$base.pfb" "$work/variants/original/"
    done
    for kind in "${variant_kinds[@]}"; do
        mkdir -p "$work/variants/$kind"
        for base in "${variant_fonts[@]}"; do
            "$tools/type1-variant" "$kind" "$fonts/$base.pfb" "$work/variants/$kind/$(variant_file_name "$kind" "$base.pfb")" ||
                fail "type1-variant $kind $base.pfb failed"
        done
    done
}

# The names t1xlfd gives the font file $1 read from standard input, under a fixed label.
single_font_name() { "$namer" font <"$1" || echo "t1xlfd exited $? on $1"; }

# Writes the index of folder $1 and prints its entries with each label reduced to the file
# name without its extension, sorted: the entries of variants and originals then compare.
index_by_base_name() {
    "$scale" "$1" 2>"$work/variant_scale.err" || record_failure "t1xlfd-scale $1 exited $?: $(cat "$work/variant_scale.err")"
    [ -s "$work/variant_scale.err" ] && record_failure "t1xlfd-scale $1 complained: $(cat "$work/variant_scale.err")"
    tail -n +2 "$1/fonts.scale" | sed -E 's/^([^ ]*)\.(pfa|pfb) /\1 /' | sort
}

# The names of the variants, from t1xlfd alone and in their folder's index, against those
# of the originals.
check_variant_names() {
    local kind base original variant
    index_by_base_name "$work/variants/original" >"$work/variants/original.index"
    for kind in "${variant_kinds[@]}"; do
        for base in "${variant_fonts[@]}"; do
            original=$(single_font_name "$work/variants/original/$base.pfb")
            variant=$(single_font_name "$work/variants/$kind/$(variant_file_name "$kind" "$base.pfb")")
            [ "$variant" = "$original" ] ||
                record_failure "t1xlfd names the $kind variant of $base \"$variant\", the original \"$original\""
        done
        index_by_base_name "$work/variants/$kind" >"$work/variants/$kind.index"
        cmp -s "$work/variants/original.index" "$work/variants/$kind.index" ||
            record_failure "the index of the $kind variants differs from the originals': $(diff "$work/variants/original.index" "$work/variants/$kind.index" | head -n 6)"
    done
    echo "checked the names of ${#variant_kinds[@]} kinds of variants of ${#variant_fonts[@]} fonts"
}

# Serves each folder of variants alone (their names are the originals'), checks that the
# server lists exactly the names of its index and opens them, and, where the names are
# the originals', that every name shows the same font (metrics and properties) as in the
# originals' folder.
check_variants_served() {
    local kind names before=$work/variants/listed_before
    listed_scalable_names >"$before"
    for kind in original "${variant_kinds[@]}"; do
        names=$work/variants/$kind.names
        cut -d' ' -f2- "$work/variants/$kind.index" | tr 'A-Z' 'a-z' | sort -u >"$names"
        serve_folder "$work/variants/$kind"
        check_listing "$names" "$before"
        profile_all "$names" "$work/variants/$kind.profiles"
        unserve_folder "$work/variants/$kind"
        echo "Xvfb lists and opens the $(wc -l <"$names") names of the $kind fonts"
        [ "$kind" = original ] && continue
        cmp -s "$work/variants/original.names" "$names" || continue
        diff -r "$work/variants/original.profiles" "$work/variants/$kind.profiles" >/dev/null ||
            record_failure "the server shows the $kind variants otherwise than the originals"
    done
}
