// usual-fixtures DIR: writes into DIR made-up Type 1 fonts (PFB) whose headers spell their
// names as DejaVu's Type 1 fonts do (/Weight (Book), "Sans" before "Condensed" in
// /FullName), each covering ISO 8859-1, for the X server test of the usual names. Their
// glyphs draw nothing; the server tells them apart by their /FontName. Exit status 1 when a
// file cannot be written.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "type1_builder.hpp"

namespace {

struct Face {
    const char* file;
    const char* fontName;
    const char* familyName;
    const char* fullName;
    const char* weight;
    const char* italicAngle;
};

// DejaVu's headers, as texlive-fonts-extra's DejaVu*.pfb have them.
constexpr Face kFaces[] = {
    {"DejaVuSans.pfb", "DejaVuSans", "DejaVu Sans", "DejaVu Sans", "Book", "0"},
    {"DejaVuSans-Bold.pfb", "DejaVuSans-Bold", "DejaVu Sans", "DejaVu Sans Bold", "Bold", "0"},
    {"DejaVuSansMono.pfb", "DejaVuSansMono", "DejaVu Sans Mono", "DejaVu Sans Mono", "Book", "0"},
    {"DejaVuSansMono-Bold.pfb", "DejaVuSansMono-Bold", "DejaVu Sans Mono", "DejaVu Sans Mono Bold", "Bold", "0"},
    {"DejaVuSansMono-Oblique.pfb", "DejaVuSansMono-Oblique", "DejaVu Sans Mono", "DejaVu Sans Mono Oblique", "Book",
     "-11"},
    {"DejaVuSansCondensed.pfb", "DejaVuSansCondensed", "DejaVu Sans Condensed", "DejaVu Sans Condensed", "Book", "0"},
    {"DejaVuSansCondensed-Bold.pfb", "DejaVuSansCondensed-Bold", "DejaVu Sans Condensed", "DejaVu Sans Condensed Bold",
     "Bold", "0"},
};

std::string cleartextOf(const Face& face) {
    std::string t = "%!PS-AdobeFont-1.0: " + std::string(face.fontName) + " Version 2.37\n11 dict begin\n";
    t += "/FontInfo 9 dict dup begin\n";
    t += "/Notice (Copyright \\050c\\051 2003 by Bitstream, Inc. All Rights Reserved.) readonly def\n";
    t += "/FullName (" + std::string(face.fullName) + ") readonly def\n";
    t += "/FamilyName (" + std::string(face.familyName) + ") readonly def\n";
    t += "/Weight (" + std::string(face.weight) + ") readonly def\n";
    t += "/ItalicAngle " + std::string(face.italicAngle) + " def\n/isFixedPitch false def\nend readonly def\n";
    t += "/FontName /" + std::string(face.fontName) + " def\n";
    t += "/PaintType 0 def\n/FontType 1 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n";
    t += "/Encoding StandardEncoding def\n/FontBBox {0 -200 500 800} readonly def\ncurrentdict end\n";
    t += "currentfile eexec\n";
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: usual-fixtures DIR\n", stderr);
        return 1;
    }
    for (const Face& face : kFaces) {
        t1xlfd::testing::Type1Recipe recipe;
        recipe.cleartextOverride = cleartextOf(face);
        recipe.glyphs = t1xlfd::testing::latin1GlyphNames();
        const std::vector<unsigned char> bytes = t1xlfd::testing::buildFont(recipe);
        const std::string path = std::string(argv[1]) + "/" + face.file;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "usual-fixtures: %s: cannot write\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
