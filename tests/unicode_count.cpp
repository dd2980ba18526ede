// unicode-count [--codes] [--fixed-width] FONT: how many characters of FreeType's Unicode
// charmap of the font the X server can show (with --codes: those characters, one
// four-or-more-digit lowercase hex code point a line, ascending). For a Type 1 font
// FreeType builds that charmap from the glyph names; the X server opens the font through
// the same library, so this is what its iso10646-1 entry can show. Left out are
// characters whose glyph has neither an advance nor an outline (the zero-width "space" of
// the Latin Modern math fonts, cm-super's compound word mark): the server gives them
// all-zero metrics, which X takes for a missing character. With --fixed-width, for a name
// with spacing m or c, nothing is left out: the server then gives every glyph the font's
// cell width (libXfont's FreeType backend). A font without a Unicode charmap counts 0.
// Exit status 1 when FreeType cannot open the font.
#include <cstdio>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// A glyph that is drawn or moves the pen; one that FreeType cannot load is none.
bool isVisible(FT_Face face, FT_UInt glyph) {
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return false;
    return face->glyph->metrics.horiAdvance != 0 || face->glyph->outline.n_points != 0;
}

// Calls visit(code point) for each character of the Unicode charmap that shows.
template <typename Visit>
void forEachUnicode(FT_Face face, bool fixedWidth, Visit visit) {
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return;
    FT_UInt glyph = 0;
    for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0; code = FT_Get_Next_Char(face, code, &glyph))
        if (fixedWidth || isVisible(face, glyph)) visit(code);
}

struct Options {
    bool listCodes = false;
    bool fixedWidth = false;
    const char* path = nullptr;
};

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--codes") == 0)
            options.listCodes = true;
        else if (std::strcmp(argv[i], "--fixed-width") == 0)
            options.fixedWidth = true;
        else if (options.path == nullptr && argv[i][0] != '-')
            options.path = argv[i];
        else
            return false;
    }
    return options.path != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: unicode-count [--codes] [--fixed-width] FONT\n");
        return 2;
    }
    const char* path = options.path;
    const bool listCodes = options.listCodes;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, path, 0, &face) != 0) {
        std::fprintf(stderr, "unicode-count: FreeType cannot open %s\n", path);
        return 1;
    }
    unsigned long count = 0;
    forEachUnicode(face, options.fixedWidth, [&](FT_ULong code) {
        ++count;
        if (listCodes) std::printf("%04lx\n", code);
    });
    if (!listCodes) std::printf("%lu\n", count);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
