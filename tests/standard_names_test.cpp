// The standard PostScript names: the table against Adobe's AFM files, the matching on
// made-up fonts whose widths are chosen, and on the installed clones of the 35 fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "font_file.hpp"
#include "font_program.hpp"
#include "index_folder.hpp"
#include "installed_fonts.hpp"
#include "standard_names.hpp"
#include "tempdir.hpp"
#include "type1_builder.hpp"

namespace t1xlfd {
namespace {

constexpr const char* kAdobeAfmDir = "/usr/share/texlive/texmf-dist/fonts/afm/adobe";

const StandardFace& faceNamed(std::string_view postScriptName) {
    const auto faces = standardFaces();
    const auto it = std::find_if(faces.begin(), faces.end(),
                                 [&](const StandardFace& f) { return f.postScriptName == postScriptName; });
    if (it == faces.end()) throw std::runtime_error("no face " + std::string(postScriptName));
    return *it;
}

std::string_view probeName(const StandardFace& face, std::size_t k) {
    return standardProbeGlyphs().name(static_cast<std::size_t>(face.probes) * kProbesPerSet + k);
}

// A font's standard face as the index decides it: header name, measured widths, match.
// -1 for none; -2 when the font is not read. distanceToFace: from the face it answers to.
int standardFaceOfFont(std::span<const unsigned char> bytes, WidthDistance* distanceToTimes = nullptr,
                       WidthDistance* distanceToFace = nullptr) {
    XlfdName name{};
    if (nameFontFile(bytes, name)) return -2;
    AdvanceWidths widths{};
    const FontVisitor visitor{nullptr, nullptr, nullptr, &standardProbeGlyphs(), &widths};
    FontProgram program{};
    if (readFontProgram(bytes, visitor, program)) return -2;
    if (distanceToTimes != nullptr) *distanceToTimes = widthDistance(widths, faceNamed("Times-Roman"));
    const int face = standardFaceOfNamed(widths, std::string_view(name.text, name.length));
    if (distanceToFace != nullptr && face >= 0)
        *distanceToFace = widthDistance(widths, standardFaces()[static_cast<std::size_t>(face)]);
    return face;
}

std::string faceName(int face) {
    return face < 0 ? "none" : std::string(standardFaces()[static_cast<std::size_t>(face)].postScriptName);
}

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A made-up font with the glyphs of face's probes, of the face's widths shifted by `off`
// for glyph k where k % every == 0.
testing::Type1Recipe recipeWithWidthsOf(const StandardFace& face, int off = 0, std::size_t every = 1) {
    testing::Type1Recipe recipe;
    recipe.glyphs = {".notdef"};
    for (std::size_t k = 0; k < kProbesPerSet; ++k) {
        const std::string name(probeName(face, k));
        recipe.glyphs.push_back(name);
        recipe.advanceWidths[name] = face.widths[k] + (k % every == 0 ? off : 0);
    }
    return recipe;
}

// The table holds, for each face, the widths of Adobe's AFM file of that font.
TEST(StandardWidths, AreThoseOfAdobesAfmFiles) {
    std::map<std::string, std::map<std::string, int>> afm;  // FontName: glyph: WX
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(kAdobeAfmDir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().extension() != ".afm" || it->path().filename() == "psyb.afm") continue;  // Symbol twice
        std::ifstream in(it->path());
        std::string line, fontName;
        std::map<std::string, int> widths;
        while (std::getline(in, line)) {
            if (line.rfind("FontName ", 0) == 0) fontName = line.substr(9);
            const auto wx = line.find("WX "), n = line.find("; N ");
            if (line.rfind("C ", 0) != 0 || wx == line.npos || n == line.npos) continue;
            std::istringstream name(line.substr(n + 4)), width(line.substr(wx + 3));
            std::string glyph;
            int w = 0;
            name >> glyph;
            width >> w;
            widths[glyph] = w;
        }
        afm[fontName] = widths;
    }
    if (afm.empty()) {
        if (testing_support::inCi()) FAIL() << "no AFM files in " << kAdobeAfmDir;
        GTEST_SKIP() << "texlive-fonts-recommended's AFM files are not installed";
    }
    ASSERT_EQ(standardFaces().size(), 35u);
    for (const StandardFace& face : standardFaces()) {
        const auto found = afm.find(std::string(face.postScriptName));
        ASSERT_NE(found, afm.end()) << face.postScriptName;
        for (std::size_t k = 0; k < kProbesPerSet; ++k) {
            const std::string glyph(probeName(face, k));
            ASSERT_TRUE(found->second.contains(glyph)) << face.postScriptName << " " << glyph;
            EXPECT_EQ(face.widths[k], found->second.at(glyph)) << face.postScriptName << " " << glyph;
        }
    }
}

// The widths decide, the name does not; where widths cannot tell faces apart, the font's
// weight and slant do.
TEST(StandardNames, AreGivenByWidthsNotByName) {
    struct Case {
        const char* label;
        const char* widthsOf;  // a face whose widths the font has
        int off;               // added to the widths of every `every`th glyph
        std::size_t every;
        const char* familyName;
        const char* fullName;
        const char* weight;
        const char* expected;  // the face it answers to, "none"
    };
    const Case cases[] = {
        {"Times' widths under another name", "Times-Roman", 0, 1, "Foo", "Foo Regular", "Regular", "Times-Roman"},
        {"named Times with Helvetica's widths", "Helvetica", 0, 1, "Times", "Times Roman", "Roman", "Helvetica"},
        {"named Times, widths 5 units off", "Times-Roman", 5, 1, "Times", "Times Roman", "Roman", "none"},
        {"a few widths 20 units off", "Times-Roman", 20, 9, "Foo", "Foo", "Regular", "Times-Roman"},
        {"one width 41 units off", "Times-Roman", 41, 100, "Foo", "Foo", "Regular", "none"},
        {"Times-Bold's widths, bold", "Times-Bold", 0, 1, "Foo", "Foo Bold", "Bold", "Times-Bold"},
        {"Times-Bold's widths, regular weight", "Times-Bold", 0, 1, "Foo", "Foo", "Regular", "none"},
        {"Courier's widths, bold", "Courier", 0, 1, "Mono", "Mono Bold", "Bold", "Courier-Bold"},
        {"Courier's widths, oblique", "Courier", 0, 1, "Mono", "Mono Oblique", "Regular", "Courier-Oblique"},
        {"Courier's widths, extra bold", "Courier", 0, 1, "Mono", "Mono ExtraBold", "ExtraBold", "none"},
        {"Helvetica's widths, italic", "Helvetica-Bold", 0, 1, "Sans", "Sans Bold Italic", "Bold",
         "Helvetica-BoldOblique"},
        {"Bookman-Light's widths, light", "Bookman-Light", 0, 1, "Foo", "Foo Light", "Light", "Bookman-Light"},
        {"Bookman-Demi's widths, bold", "Bookman-Demi", 0, 1, "Foo", "Foo Bold", "Bold", "Bookman-Demi"},
        {"Symbol's widths", "Symbol", 0, 1, "Symbols", "Symbols", "Regular", "Symbol"},
        {"ZapfDingbats' widths", "ZapfDingbats", 0, 1, "Dings", "Dings", "Medium", "ZapfDingbats"},
    };
    for (const Case& c : cases) {
        testing::Type1Recipe recipe = recipeWithWidthsOf(faceNamed(c.widthsOf), c.off, c.every);
        recipe.familyName = c.familyName;
        recipe.fullName = c.fullName;
        recipe.weight = c.weight;
        EXPECT_EQ(faceName(standardFaceOfFont(testing::buildFont(recipe))), c.expected) << c.label;
    }
}

TEST(StandardNames, NeedEveryProbeGlyph) {
    testing::Type1Recipe recipe = recipeWithWidthsOf(faceNamed("Times-Roman"));
    recipe.glyphs.erase(std::find(recipe.glyphs.begin(), recipe.glyphs.end(), "q"));
    EXPECT_EQ(standardFaceOfFont(testing::buildFont(recipe)), -1);
}

// Widths at the ends of int32 (a charstring can set them) are far off every face: their
// differences neither wrap nor add up past int.
TEST(StandardNames, WidthsAtTheEndsOfInt32AnswerToNoFace) {
    const StandardFace& times = faceNamed("Times-Roman");
    const std::size_t first = static_cast<std::size_t>(times.probes) * kProbesPerSet;
    for (const std::int32_t extreme :
         {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
        for (const bool everyGlyph : {false, true}) {
            AdvanceWidths widths{};
            widths.known.set();
            for (std::size_t k = 0; k < kProbesPerSet; ++k)
                widths.width[first + k] = everyGlyph || k == 0 ? extreme : times.widths[k];
            const WidthDistance distance = widthDistance(widths, times);
            EXPECT_TRUE(distance.comparable);
            EXPECT_GT(distance.max, kMaxWidthTolerance) << extreme;
            EXPECT_GE(distance.sum, distance.max) << extreme;
            EXPECT_FALSE(metricCompatible(distance)) << extreme << " " << everyGlyph;
            EXPECT_EQ(standardFaceOf(widths, "medium", "r"), -1) << extreme << " " << everyGlyph;
        }
    }
}

// The name: foundry adobe, the face's fields, the font's own from ADD_STYLE on.
TEST(StandardNames, KeepTheFontsSpacingAndFieldsAfterTheSetWidth) {
    const auto named = [](const char* face, std::string_view header) {
        return standardName(faceNamed(face), header, header.find("--")).xlfd;
    };
    EXPECT_EQ(named("Helvetica-Narrow-BoldOblique", "-urw-nimbus sans narrow-bold-o-narrow--0-0-0-0-p-0-iso8859-1"),
              "-adobe-helvetica-bold-o-narrow--0-0-0-0-p-0-iso8859-1");
    EXPECT_EQ(named("Courier", "-urw-nimbus mono ps-regular-r-normal--0-0-0-0-m-0-iso8859-1"),
              "-adobe-courier-medium-r-normal--0-0-0-0-m-0-iso8859-1");
}

// Every installed clone of the 35 fonts answers to its face, each package's set whole:
// fonts-urw-base35, the older URW names that TeX Live ships (Nimbus Roman No9 L, ...),
// t1-cyrillic's Free fonts and TeX Gyre. t1-cyrillic's Free Courier Bold and Bold Oblique
// are no clones: their glyphs are 578 units wide in a /FontMatrix of 0.00129, 0.746 em
// where Courier's are 0.6.
TEST(StandardNames, InstalledClonesAnswerToTheirFaces) {
    struct Package {
        const char* label;
        std::vector<std::string> files;
        std::size_t faces;  // distinct faces among them
        std::set<std::string> notClones = {};
    };
    const auto under = [](const std::string& dir, const std::vector<std::string>& names) {
        std::vector<std::string> files;
        for (const std::string& name : names) files.push_back(dir + "/" + name);
        return files;
    };
    const std::string x11 = "/usr/share/fonts/X11/Type1";
    const std::vector<Package> packages = {
        {"fonts-urw-base35",
         under(x11, {"C059-BdIta.pfb",
                     "C059-Bold.pfb",
                     "C059-Italic.pfb",
                     "C059-Roman.pfb",
                     "D050000L.pfb",
                     "NimbusMonoPS-Bold.pfb",
                     "NimbusMonoPS-BoldItalic.pfb",
                     "NimbusMonoPS-Italic.pfb",
                     "NimbusMonoPS-Regular.pfb",
                     "NimbusRoman-Bold.pfb",
                     "NimbusRoman-BoldItalic.pfb",
                     "NimbusRoman-Italic.pfb",
                     "NimbusRoman-Regular.pfb",
                     "NimbusSans-Bold.pfb",
                     "NimbusSans-BoldItalic.pfb",
                     "NimbusSans-Italic.pfb",
                     "NimbusSans-Regular.pfb",
                     "NimbusSansNarrow-Bold.pfb",
                     "NimbusSansNarrow-BoldOblique.pfb",
                     "NimbusSansNarrow-Oblique.pfb",
                     "NimbusSansNarrow-Regular.pfb",
                     "P052-Bold.pfb",
                     "P052-BoldItalic.pfb",
                     "P052-Italic.pfb",
                     "P052-Roman.pfb",
                     "StandardSymbolsPS.pfb",
                     "URWBookman-Demi.pfb",
                     "URWBookman-DemiItalic.pfb",
                     "URWBookman-Light.pfb",
                     "URWBookman-LightItalic.pfb",
                     "URWGothic-Book.pfb",
                     "URWGothic-BookOblique.pfb",
                     "URWGothic-Demi.pfb",
                     "URWGothic-DemiOblique.pfb",
                     "Z003-MediumItalic.pfb"}),
         35},
        {"texlive-fonts-recommended (URW's older names)",
         under("/usr/share/texlive/texmf-dist/fonts/type1/urw",
               {"avantgar/uagd8a.pfb",  "avantgar/uagdo8a.pfb",  "avantgar/uagk8a.pfb",  "avantgar/uagko8a.pfb",
                "bookman/ubkd8a.pfb",   "bookman/ubkdi8a.pfb",   "bookman/ubkl8a.pfb",   "bookman/ubkli8a.pfb",
                "courier/ucrb8a.pfb",   "courier/ucrbo8a.pfb",   "courier/ucrr8a.pfb",   "courier/ucrro8a.pfb",
                "helvetic/uhvb8a.pfb",  "helvetic/uhvbo8a.pfb",  "helvetic/uhvr8a.pfb",  "helvetic/uhvro8a.pfb",
                "helvetic/uhvb8ac.pfb", "helvetic/uhvbo8ac.pfb", "helvetic/uhvr8ac.pfb", "helvetic/uhvro8ac.pfb",
                "ncntrsbk/uncb8a.pfb",  "ncntrsbk/uncbi8a.pfb",  "ncntrsbk/uncr8a.pfb",  "ncntrsbk/uncri8a.pfb",
                "palatino/uplb8a.pfb",  "palatino/uplbi8a.pfb",  "palatino/uplr8a.pfb",  "palatino/uplri8a.pfb",
                "symbol/usyr.pfb",      "times/utmb8a.pfb",      "times/utmbi8a.pfb",    "times/utmr8a.pfb",
                "times/utmri8a.pfb",    "zapfchan/uzcmi8a.pfb",  "zapfding/uzdr.pfb"}),
         35},
        {"t1-cyrillic",
         under(x11, {"a010013d.pfb", "a010015d.pfb", "a010033d.pfb", "a010035d.pfb", "b018012d.pfb", "b018015d.pfb",
                     "b018032d.pfb", "b018035d.pfb", "c059013d.pfb", "c059016d.pfb", "c059033d.pfb", "c059036d.pfb",
                     "n019003d.pfb", "n019004d.pfb", "n019023d.pfb", "n019024d.pfb", "n019043d.pfb", "n019044d.pfb",
                     "n019063d.pfb", "n019064d.pfb", "n021003d.pfb", "n021004d.pfb", "n021023d.pfb", "n021024d.pfb",
                     "n022003d.pfb", "n022004d.pfb", "n022023d.pfb", "n022024d.pfb", "p052003d.pfb", "p052004d.pfb",
                     "p052023d.pfb", "p052024d.pfb", "z003034d.pfb"}),
         31,
         {x11 + "/n022004d.pfb", x11 + "/n022024d.pfb"}},
        {"tex-gyre",
         under("/usr/share/texmf/fonts/type1/public/tex-gyre",
               {"qagb.pfb",   "qagbi.pfb", "qagr.pfb",  "qagri.pfb", "qbkb.pfb",  "qbkbi.pfb",  "qbkr.pfb",
                "qbkri.pfb",  "qcrb.pfb",  "qcrbi.pfb", "qcrr.pfb",  "qcrri.pfb", "qcsb.pfb",   "qcsbi.pfb",
                "qcsr.pfb",   "qcsri.pfb", "qhvb.pfb",  "qhvbi.pfb", "qhvcb.pfb", "qhvcbi.pfb", "qhvcr.pfb",
                "qhvcri.pfb", "qhvr.pfb",  "qhvri.pfb", "qplb.pfb",  "qplbi.pfb", "qplr.pfb",   "qplri.pfb",
                "qtmb.pfb",   "qtmbi.pfb", "qtmr.pfb",  "qtmri.pfb", "qzcmi.pfb"}),
         33},
    };
    for (const Package& package : packages) {
        if (!std::filesystem::exists(package.files.front())) {
            if (testing_support::inCi()) ADD_FAILURE() << package.label << " is not installed";
            continue;
        }
        std::set<int> faces;
        for (const std::string& file : package.files) {
            const int face = standardFaceOfFont(readFile(file));
            if (package.notClones.contains(file)) {
                EXPECT_EQ(face, -1) << package.label << ": " << file;
                continue;
            }
            EXPECT_GE(face, 0) << package.label << ": " << file;
            faces.insert(face);
        }
        EXPECT_EQ(faces.size(), package.faces) << package.label;
    }
}

// Of all installed fonts with the 52 letters, those that answer to Times-Roman are within
// 2 units of its widths on average, every other is more than 8 off: nothing lies near the
// tolerance (4), whatever the font is called.
TEST(StandardNames, OtherInstalledFontsDoNotAnswerToTimes) {
    const testing_support::FontSelection selection = testing_support::fontsToCompare();
    std::cout << selection.description() << "\n";
    const std::vector<std::string> fonts = selection.all();
    if (fonts.empty()) GTEST_SKIP() << "no Type 1 fonts installed";
    std::size_t compared = 0;
    for (const std::string& file : fonts) {
        WidthDistance distance;
        const int face = standardFaceOfFont(readFile(file), &distance);
        if (!distance.comparable) continue;
        ++compared;
        if (face >= 0 && faceName(face) == "Times-Roman") {
            // Within the tolerance, and then by far: no font lies between the clones and the rest.
            EXPECT_LE(distance.sum, 2 * static_cast<int>(kProbesPerSet)) << file;
        } else {
            EXPECT_GT(distance.sum, 8 * static_cast<int>(kProbesPerSet)) << file;
        }
    }
    EXPECT_GT(compared, 0u);
}

// The file of each line of an index that names face family `family` ("-adobe-times-"),
// by the rest of the line: "medium-r-normal--0-0-0-0-p-0-iso8859-1" -> "NimbusRoman-Regular.pfb".
std::map<std::string, std::string> holdersOf(const std::string& index, const std::string& family) {
    std::map<std::string, std::string> holders;
    std::istringstream in(index);
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find(' ' + family);
        if (at != std::string::npos) holders[line.substr(at + 1 + family.size())] = line.substr(0, at);
    }
    return holders;
}

// Where two fonts answer to Times, the one whose widths are the nearer keeps the name,
// though the other's file name sorts first; where they are as near, the plain-name rule
// picks, and with it file order.
TEST(StandardNames, GoToTheFileWhoseWidthsAreTheNearest) {
    struct Font {
        int off;            // added to the widths of every `every`th glyph
        std::size_t every;  // 100: the first glyph alone
    };
    struct Case {
        const char* label;
        Font a, b;
        const char* holder;
        const char* reason;  // why a.pfb or b.pfb, the other, has it not
    };
    const Case cases[] = {
        {"b exact, a 5 units off on every 9th glyph",
         {5, 9},
         {0, 1},
         "b.pfb",
         "its widths are the nearest to the standard face's (0.00 units off on average, 0 at most; this font's are "
         "0.58 units off on average, 5 at most)"},
        {"as far on average, b the less at most",
         {26, 100},
         {2, 4},
         "b.pfb",
         "its widths are the nearest to the standard face's (0.50 units off on average, 2 at most; this font's are "
         "0.50 units off on average, 26 at most)"},
        {"a nearer, b exact but for one glyph",
         {0, 1},
         {1, 100},
         "a.pfb",
         "its widths are the nearest to the standard face's (0.00 units off on average, 0 at most; this font's are "
         "0.02 units off on average, 1 at most)"},
        {"both 3 units off: the plain-name rule, then file order",
         {3, 1},
         {3, 1},
         "a.pfb",
         "of the files alike in the words their /FullName adds (1, 4 letters) and in design size (none), its file "
         "name sorts first"},
    };
    const StandardFace& times = faceNamed("Times-Roman");
    for (const Case& c : cases) {
        const testing_support::TempDir dir;
        for (const auto& [file, font, family] : {std::tuple{"a.pfb", c.a, "Alfa"}, std::tuple{"b.pfb", c.b, "Beta"}}) {
            testing::Type1Recipe recipe = recipeWithWidthsOf(times, font.off, font.every);
            recipe.namedEncoding = "ISOLatin1Encoding";
            recipe.familyName = family;
            recipe.fullName = std::string(family) + " Roman";
            recipe.fontName = std::string(family) + "-Roman";
            const std::vector<unsigned char> bytes = testing::buildFont(recipe);
            dir.write(file, std::string(bytes.begin(), bytes.end()));
        }
        IndexOptions options;
        options.encodings.only = {"iso8859-1"};
        options.readers = 1;
        const FolderIndex index = indexFolder(dir.path(), options);
        ASSERT_FALSE(index.unreadable) << c.label;
        const auto holders = holdersOf(index.entries.text(), "-adobe-times-");
        EXPECT_EQ(holders, (std::map<std::string, std::string>{{"medium-r-normal--0-0-0-0-p-0-iso8859-1", c.holder}}))
            << c.label;
        const std::size_t other = std::string_view(c.holder) == "a.pfb" ? 1 : 0;
        const std::vector<ExtraNameOutcome> outcomes = index.entries.extraNamesOf(other);
        const auto standard = std::find_if(outcomes.begin(), outcomes.end(), [](const ExtraNameOutcome& o) {
            return o.xlfd.starts_with("-adobe-times-");
        });
        ASSERT_NE(standard, outcomes.end()) << c.label;
        EXPECT_TRUE(standard->listedUnder.empty()) << c.label;
        EXPECT_EQ(standard->heldBy, c.holder) << c.label;
        EXPECT_EQ(standard->heldReason, c.reason) << c.label;
    }
}

// Debian's X11 Type 1 folder, with fonts-urw-base35 beside t1-cyrillic's Free fonts, TeX
// Gyre and Bitstream's Courier 10 Pitch: Times goes to URW's Nimbus Roman, whose widths
// are Adobe's, not to Free Times, up to 22 units off; Symbol to URW's Standard Symbols;
// Helvetica and Courier to a clone whose 52 widths are Adobe's (Nimbus, TeX Gyre and the
// Free fonts all are: the widths cannot tell them apart), never to Courier 10 Pitch, 2 off.
TEST(StandardNames, InstalledFolderGivesEachNameToTheNearestClone) {
    const std::string x11 = "/usr/share/fonts/X11/Type1";
    if (!std::filesystem::exists(x11 + "/NimbusRoman-Regular.pfb") || !std::filesystem::exists(x11 + "/n021003d.pfb")) {
        if (testing_support::inCi()) FAIL() << "fonts-urw-base35 and t1-cyrillic are not installed";
        GTEST_SKIP() << "fonts-urw-base35 and t1-cyrillic are not installed";
    }
    const testing_support::TempDir dir;
    for (const auto& file : std::filesystem::directory_iterator(x11)) {
        const std::string name = file.path().filename().string();
        if (name.ends_with(".pfb") || name.ends_with(".pfa")) std::filesystem::create_symlink(file.path(), dir / name);
    }
    IndexOptions options;
    options.encodings.only = {"iso8859-1"};
    const FolderIndex index = indexFolder(dir.path(), options);
    ASSERT_FALSE(index.unreadable);
    const std::string text = index.entries.text();
    const std::map<std::string, std::string> expected = {
        {"medium-r-normal--0-0-0-0-p-0-iso8859-1", "NimbusRoman-Regular.pfb"},
        {"medium-i-normal--0-0-0-0-p-0-iso8859-1", "NimbusRoman-Italic.pfb"},
        {"bold-r-normal--0-0-0-0-p-0-iso8859-1", "NimbusRoman-Bold.pfb"},
        {"bold-i-normal--0-0-0-0-p-0-iso8859-1", "NimbusRoman-BoldItalic.pfb"},
    };
    EXPECT_EQ(holdersOf(text, "-adobe-times-"), expected);
    {
        IndexOptions symbols;
        symbols.encodings.only = {"adobe-fontspecific"};
        const FolderIndex symbolIndex = indexFolder(dir.path(), symbols);
        EXPECT_EQ(holdersOf(symbolIndex.entries.text(), "-adobe-symbol-"),
                  (std::map<std::string, std::string>{
                      {"medium-r-normal--0-0-0-0-p-0-adobe-fontspecific", "StandardSymbolsPS.pfb"}}));
    }
    // Every standard name under iso8859-1 goes to a file as near its face as any that
    // answers to it: the nearest of each name, found apart from the index.
    std::map<std::string, std::pair<int, int>> nearest;  // name -> (sum, max)
    for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
        const std::vector<unsigned char> bytes = readFile(file.path().string());
        WidthDistance distance;
        const int face = standardFaceOfFont(bytes, nullptr, &distance);
        XlfdName name{};
        if (face < 0 || nameFontFile(bytes, name)) continue;
        const std::string xlfd = standardName(standardFaces()[static_cast<std::size_t>(face)],
                                              std::string_view(name.text, name.length), name.addStyleAt)
                                     .xlfd;
        const auto [at, added] = nearest.try_emplace(xlfd, distance.sum, distance.max);
        if (!added) at->second = std::min(at->second, std::pair{distance.sum, distance.max});
    }
    std::size_t checked = 0;
    for (const char* family : {"-adobe-times-", "-adobe-helvetica-", "-adobe-courier-", "-adobe-symbol-"}) {
        for (const auto& [rest, file] : holdersOf(text, family)) {
            WidthDistance distance;
            standardFaceOfFont(readFile(dir / file), nullptr, &distance);
            const std::string xlfd = family + rest;
            ASSERT_TRUE(nearest.contains(xlfd)) << xlfd << ": " << file;
            EXPECT_EQ(std::pair(distance.sum, distance.max), nearest[xlfd]) << xlfd << ": " << file;
            ++checked;
        }
    }
    EXPECT_GE(checked, 16u);  // the four faces of Times, eight of Helvetica, four of Courier
}

}  // namespace
}  // namespace t1xlfd
