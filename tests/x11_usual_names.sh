#!/usr/bin/env bash
# The usual names on a real X server: the names X's clients ask for open the faces they
# mean. A folder of made-up fonts whose headers spell their names as DejaVu's do (the
# fixtures of usual-fixtures) is indexed with t1xlfd-scale, turned into fonts.dir by
# mkfontdir and served by Xvfb; each pattern below must open the face its /FontName says
# (the server tells it as _ADOBE_POSTSCRIPT_FONTNAME), and the patterns in usual names must
# not open from the index of header names alone (--header-names). Then the same for real
# fonts of texlive-fonts-extra where it is installed: DejaVu, Source Code Pro and Fira (the
# package is not in scripts/install-deps, being large: that part is skipped without it,
# under CI too).
#
# Usage: x11_usual_names.sh PATH-TO-t1xlfd-scale PATH-TO-usual-fixtures. Exit 77 (skipped)
# when Xvfb or its tools are missing, except under CI=true, where that is a failure.
set -euo pipefail
export LC_ALL=C

scale=$1
fixtures_tool=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=xvfb.sh
. "$here/xvfb.sh"


for tool in Xvfb mkfontdir xset xlsfonts; do
    command -v "$tool" >/dev/null || skip "$tool is missing: install xvfb, xfonts-utils, x11-xserver-utils and x11-utils"
done
[ -x "$fixtures_tool" ] || skip "test tool usual-fixtures is not built: build the tests (cmake --build) first"

make_work_folder
# shellcheck source=x11_e2e_server.sh
. "$here/x11_e2e_server.sh"

# The /FontNames of the fonts the server opens for pattern $1 (xlsfonts asks for each
# matching name's properties, which makes the server open it), one per line, or "cannot
# open".
opened_font_names() {
    local out
    for _ in 1 2 3 4 5; do
        out=$(xlsfonts -ll -fn "$1" 2>&1) && ! grep -q 'unable to open display' <<<"$out" && break
        sleep 0.2
    done
    grep -q '^ *FONT ' <<<"$out" || { echo "cannot open"; return; }
    awk '$1 == "_ADOBE_POSTSCRIPT_FONTNAME" { print $2 }' <<<"$out" | sort -u
}

# Checks each "PATTERN|FONTNAME-REGEX" line of $2 against the folder $1 being served: the
# pattern opens fonts, each of them one the regular expression names.
check_opens() {
    local folder=$1 pattern want got name
    while IFS='|' read -r pattern want; do
        got=$(opened_font_names "$pattern")
        [ "$got" != "cannot open" ] || { record_failure "$folder: $pattern does not open"; continue; }
        while read -r name; do
            [[ $name =~ ^($want)$ ]] || record_failure "$folder: $pattern opens $name, not $want"
        done <<<"$got"
    done <<<"$2"
}

# Indexes folder $1 with the options that follow and serves it alone.
index_and_serve() {
    local folder=$1
    shift
    "$scale" "$@" "$folder" || fail "t1xlfd-scale $* $folder failed"
    serve_folder "$folder"
}

# The names programs ask for, and the face each must open (a regular expression of its
# /FontName); the header names keep opening their fonts.
usual_patterns='-*-dejavu sans mono-medium-r-normal--14-*-*-*-*-*-iso8859-1|DejaVuSansMono
-*-dejavu sans condensed-*-r-condensed--14-*-*-*-*-*-iso8859-1|DejaVuSansCondensed(-Bold)?
-*-dejavu sans condensed-medium-r-condensed--14-*-*-*-*-*-iso8859-1|DejaVuSansCondensed
-*-dejavu sans mono-bold-r-normal--14-*-*-*-*-*-iso8859-1|DejaVuSansMono-Bold
-*-dejavu sans mono-medium-o-normal--14-*-*-*-*-*-iso8859-1|DejaVuSansMono-Oblique
-*-dejavu sans-medium-r-normal--14-*-*-*-*-*-iso8859-1|DejaVuSans'
header_patterns='-bitstream-dejavu sans mono-book-r-sans--14-*-*-*-*-*-iso8859-1|DejaVuSansMono
-bitstream-dejavu sans condensed-book-r-sans--14-*-*-*-*-*-iso8859-1|DejaVuSansCondensed'

start_xvfb built-ins

# The fixtures: the usual names open their faces; from the header names alone they do not.
fixtures=$work/fixtures
mkdir "$fixtures"
"$fixtures_tool" "$fixtures" || fail "usual-fixtures failed"
index_and_serve "$fixtures"
check_opens fixtures "$usual_patterns
$header_patterns"
unserve_folder "$fixtures"
index_and_serve "$fixtures" --header-names
check_opens "fixtures, header names alone" "$header_patterns"
while IFS='|' read -r pattern _; do
    [ "$(opened_font_names "$pattern")" = "cannot open" ] ||
        record_failure "fixtures, header names alone: $pattern opens, though no header name is in X's usual vocabulary"
done <<<"$(head -n 2 <<<"$usual_patterns")"
unserve_folder "$fixtures"

# The real fonts, each folder linked into one of the test's own: DejaVu; Source Code Pro,
# whose files lack /Weight and /FullName, and whose plain name opens the Regular; Fira
# Mono, whose "BoldOblique" is run together.
texmf=/usr/share/texlive/texmf-dist/fonts/type1
if dpkg-query -W -f='${Status}' texlive-fonts-extra 2>/dev/null | grep -q 'ok installed'; then
    for package_folder in public/dejavu adobe/sourcecodepro public/fira; do
        [ -d "$texmf/$package_folder" ] || fail "texlive-fonts-extra has no $texmf/$package_folder"
        real=$work/${package_folder##*/}
        mkdir "$real"
        ln -s "$texmf/$package_folder"/*.pfb "$real"/
        case $package_folder in
            public/dejavu) patterns="$usual_patterns
$header_patterns" ;;
            adobe/sourcecodepro) patterns='-adobe-source code pro-medium-r-normal--14-*-*-*-*-*-iso8859-1|SourceCodePro-Regular
-*-source code pro-black-r-normal--14-*-*-*-*-*-iso8859-1|SourceCodePro-Black
-*-source code pro-medium-i-normal--14-*-*-*-*-*-iso8859-1|SourceCodePro-It' ;;
            public/fira) patterns='-*-fira mono-bold-o-normal--14-*-*-*-*-*-iso8859-1|FiraMono-BoldOblique
-*-fira mono-medium-r-normal--14-*-*-*-*-*-iso8859-1|FiraMono-Regular' ;;
        esac
        index_and_serve "$real"
        check_opens "texlive-fonts-extra's $package_folder" "$patterns"
        unserve_folder "$real"
    done
else
    echo "SKIP: texlive-fonts-extra is not installed: the fixtures alone were served"
fi

[ "$failures" -eq 0 ] || fail "$failures checks failed"
echo "ok: the usual names open the faces they mean"
