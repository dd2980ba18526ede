// The coverage check against a real X server: every font of a folder under every 8-bit
// encoding, opened with XLoadQueryFont, and each code the encoding asks for looked up in
// the metrics the server returns (a code without a glyph has all-zero metrics).
//   x11-coverage write FOLDER FONT...   writes fonts.scale and fonts.dir naming each font
//                                       under every 8-bit encoding of the folder
//   x11-coverage check FOLDER FONT...   on $DISPLAY, which serves FOLDER: compares what
//                                       the server shows with the check and the reference
// Exit status 1 when they disagree anywhere.
#include <X11/Xlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "coverage_oracle.hpp"
#include "encodings.hpp"
#include "tempdir.hpp"

extern "C" {
#include <X11/fonts/fontenc.h>
}

namespace {

using t1xlfd::Encoding;
using t1xlfd::EncodingSet;
using t1xlfd::Lookup;

bool hasTable(const Encoding& e) { return e.lookup == Lookup::Unicode || e.lookup == Lookup::GlyphName; }

// Family "fN" for the N-th font; the size fields are wild in the index and 20 pixels when opened.
std::string xlfdName(std::size_t font, const std::string& encoding, bool scaled) {
    return testing_support::numbered("-t1xlfd-f", font) + "-medium-r-normal--" + (scaled ? "20-200-75-75" : "0-0-0-0") +
           "-p-0-" + encoding;
}

int writeIndex(const std::string& folder, const std::vector<std::string>& fonts, const EncodingSet& set) {
    std::vector<std::string> lines;
    for (std::size_t f = 0; f < fonts.size(); ++f)
        for (std::size_t i = 0; i < set.size(); ++i)
            if (hasTable(set[i])) lines.push_back(fonts[f] + " " + xlfdName(f, set[i].name, false));
    for (const char* file : {"/fonts.scale", "/fonts.dir"}) {
        std::ofstream out(folder + file);
        out << lines.size() << "\n";
        for (const std::string& line : lines) out << line << "\n";
        if (!out) return 2;
    }
    return 0;
}

// The codes the encoding asks for under the set's rule, straight from libfontenc rather than
// from the tables under test: the mapping a Type 1 face gets, the served range, the exempt
// code points, the kinds of their characters. Two lists where a font is listed when it
// shows either: an encoding of a script other than Latin also takes that script's letters,
// the digits and the space alone.
std::vector<std::vector<unsigned>> requiredCodes(const Encoding& e, const std::string& fontPath,
                                                 t1xlfd::CoverageRule rule) {
    FontEncPtr record = FontEncFind(e.name.c_str(), fontPath.c_str());
    if (!record) return {};
    FontMapPtr picked = nullptr;
    for (FontMapPtr m = record->mappings; m && !picked; m = m->next)
        if (m->type == FONT_ENCODING_POSTSCRIPT) picked = m;
    for (FontMapPtr m = record->mappings; m && !picked; m = m->next)
        if (m->type == FONT_ENCODING_UNICODE || (m->type == FONT_ENCODING_TRUETYPE && m->pid == 3 && m->eid == 1))
            picked = m;
    if (!picked) return {};
    std::vector<std::vector<unsigned>> ways = {t1xlfd::testing::codesToShow(record, picked, rule)};
    if (auto ofTheScript = t1xlfd::testing::codesToShowForScript(record, picked, rule); !ofTheScript.empty())
        ways.push_back(std::move(ofTheScript));
    return ways;
}

bool hasInk(const XCharStruct& c) { return c.lbearing || c.rbearing || c.ascent || c.descent; }

// Whether the server shows a glyph in every code of required. Xlib leaves
// per_char out when all codes have the same metrics; with no ink that is no glyph at all.
bool serverShowsAll(Display* display, const std::string& name, const std::vector<unsigned>& required) {
    XFontStruct* font = XLoadQueryFont(display, name.c_str());
    if (!font) return false;
    bool all = true;
    for (unsigned code : required) {
        if (!all) break;
        if (code < font->min_char_or_byte2 || code > font->max_char_or_byte2)
            all = false;
        else if (!font->per_char)
            all = hasInk(font->min_bounds);
        else {
            const XCharStruct& c = font->per_char[code - font->min_char_or_byte2];
            all = c.width || hasInk(c);
        }
    }
    XFreeFont(display, font);
    return all;
}

int checkAgainstServer(const std::string& folder, const std::vector<std::string>& fonts, const EncodingSet& set) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    t1xlfd::testing::FreeTypeView view;
    long compared = 0, listed = 0, checkDisagrees = 0, referenceDisagrees = 0;
    for (std::size_t f = 0; f < fonts.size(); ++f) {
        const std::string path = folder + "/" + fonts[f];
        const auto reference = t1xlfd::testing::referenceCoverage(path, set);
        if (!reference || !t1xlfd::testing::describeWithFreeType(path, set, view)) {
            std::fprintf(stderr, "FreeType cannot open %s\n", path.c_str());
            return 2;
        }
        const auto mine = set.covered(*view.codePoints, view.glyphNames, view.facts);
        for (std::size_t i = 0; i < set.size(); ++i) {
            if (!hasTable(set[i])) continue;
            bool server = false;
            for (const std::vector<unsigned>& required : requiredCodes(set[i], path, set.rule()))
                server = server || serverShowsAll(display, xlfdName(f, set[i].name, true), required);
            ++compared;
            listed += server;
            if (server != mine.test(i)) {
                ++checkDisagrees;
                std::printf("%s %s: the server %d, the check %d\n", fonts[f].c_str(), set[i].name.c_str(), int(server),
                            int(mine.test(i)));
            }
            referenceDisagrees += server != (*reference)[i];
        }
    }
    XCloseDisplay(display);
    std::printf(
        "%zu fonts x 8-bit encodings: %ld compared, %ld shown by the server in every code the rule asks for; "
        "the check disagrees on %ld, the reference on %ld\n",
        fonts.size(), compared, listed, checkDisagrees, referenceDisagrees);
    return checkDisagrees || referenceDisagrees ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: x11-coverage write|check FOLDER FONT...\n");
        return 2;
    }
    const std::string mode = argv[1], folder = argv[2];
    const std::vector<std::string> fonts(argv + 3, argv + argc);
    const EncodingSet set = EncodingSet::loadForFolder(folder);
    if (mode == "write") return writeIndex(folder, fonts, set);
    if (mode == "check") return checkAgainstServer(folder, fonts, set);
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
