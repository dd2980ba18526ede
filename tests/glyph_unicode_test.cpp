// Glyph names to Unicode, proved against FreeType: name by name against its psnames module, and
// font by font against the Unicode charmap FreeType builds for Type 1 fonts, both for tiny fonts
// made here and for real Type 1 fonts installed (installed_fonts.hpp).
#include "glyph_unicode.hpp"

#include <gtest/gtest.h>

#include "installed_fonts.hpp"
#include "tempdir.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using t1xlfd::addGlyphCodePoints;
using t1xlfd::codePointsOfGlyphName;
using t1xlfd::mapGlyphName;
using t1xlfd::UnicodeSet;

// FreeType's psnames module hands out its FT_Service_PsCMapsRec as the module interface. Its
// header (freetype/internal/services/svpscmap.h) is internal and not installed, so the one member
// used here, the first, is declared locally with the same type: ps_unicode_value, which returns
// the code with bit 0x80000000 set for a variant (a name with a non-initial dot).
struct PsNamesInterfacePrefix {
    FT_UInt32 (*unicode_value)(const char* glyph_name);
};
// FT_Get_Module_Interface is internal too and the shared library does not export it. The public
// FT_Get_Module gives the module; an FT_ModuleRec (internal/ftobjs.h) starts with its class, and
// the public FT_Module_Class holds the interface.
const PsNamesInterfacePrefix* psNamesInterface(FT_Library library) {
    FT_Module module = FT_Get_Module(library, "psnames");
    if (module == nullptr) return nullptr;
    const FT_Module_Class* moduleClass = *reinterpret_cast<const FT_Module_Class* const*>(module);
    return static_cast<const PsNamesInterfacePrefix*>(moduleClass->module_interface);
}
constexpr std::uint32_t kVariantBit = 0x80000000;

// Real fonts are wanted on the build machines; CI=true turns a skip into a failure.
#define SKIP_OR_FAIL_IN_CI(why)                       \
    do {                                              \
        if (testing_support::inCi()) FAIL() << (why); \
        GTEST_SKIP() << (why);                        \
    } while (0)

class FreeType : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(FT_Init_FreeType(&library_), 0);
        const PsNamesInterfacePrefix* psnames = psNamesInterface(library_);
        ASSERT_NE(psnames, nullptr) << "FreeType lacks its psnames module";
        ASSERT_NE(psnames->unicode_value, nullptr) << "FreeType built without the Adobe Glyph List";
        unicodeValue_ = psnames->unicode_value;
    }
    void TearDown() override { FT_Done_FreeType(library_); }

    // FreeType's value for `name`, variant bit included.
    std::uint32_t freetypeValue(const std::string& name) const { return unicodeValue_(name.c_str()); }

    // Ours, in FreeType's form.
    static std::uint32_t ourValue(const std::string& name) {
        const auto mapping = mapGlyphName(name);
        return static_cast<std::uint32_t>(mapping.code) | (mapping.variant ? kVariantBit : 0);
    }

    // The code points of the face's Unicode charmap; empty when it has none.
    static std::set<std::uint32_t> charmapCodes(FT_Face face) {
        std::set<std::uint32_t> codes;
        if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return codes;
        FT_UInt glyph = 0;
        for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0; code = FT_Get_Next_Char(face, code, &glyph))
            codes.insert(static_cast<std::uint32_t>(code));
        return codes;
    }

    static std::vector<std::string> glyphNames(FT_Face face) {
        std::vector<std::string> names;
        char buffer[256];
        for (FT_Long glyph = 0; glyph < face->num_glyphs; ++glyph) {
            if (FT_Get_Glyph_Name(face, static_cast<FT_UInt>(glyph), buffer, sizeof buffer) != 0) continue;
            names.emplace_back(buffer);
        }
        return names;
    }

    // The set our functions give for these names, as FreeType's charmap would list it.
    static std::set<std::uint32_t> ourCodes(const std::vector<std::string>& names, UnicodeSet& scratch) {
        scratch.reset();
        for (const std::string& name : names) addGlyphCodePoints(scratch, name);
        std::set<std::uint32_t> codes;
        for (std::uint32_t code = 0; code < scratch.size(); ++code)
            if (scratch.test(code)) codes.insert(code);
        return codes;
    }

    // "" when equal; else the code points only one side holds, in hex.
    static std::string difference(const std::set<std::uint32_t>& ours, const std::set<std::uint32_t>& freetype) {
        std::string text;
        auto list = [&text](const char* label, const std::set<std::uint32_t>& a, const std::set<std::uint32_t>& b) {
            std::vector<std::uint32_t> only;
            std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only));
            if (only.empty()) return;
            text += label;
            char hex[16];
            for (const std::uint32_t code : only) {
                std::snprintf(hex, sizeof hex, " %04X", static_cast<unsigned>(code));
                text += hex;
            }
            text += '\n';
        };
        list("only ours:", ours, freetype);
        list("only FreeType's:", freetype, ours);
        return text;
    }

    FT_Library library_ = nullptr;
    FT_UInt32 (*unicodeValue_)(const char*) = nullptr;
};

// ---- Names, one by one, against ps_unicode_value -------------------------------------------

struct NameCase {
    const char* name;
    std::uint32_t expected;  // FreeType's value, variant bit included
};

// The rules' edges. Each expectation is also checked against FreeType itself.
const NameCase kCraftedNames[] = {
    {"A", 0x41},
    {"a1", 0x2701},          // ITC Zapf Dingbats names are in FreeType's list
    {"dalethatafpatah", 0},  // several code points in the list: FreeType maps it to nothing
    {"uni0041", 0x41},
    {"uni0041.sc", 0x41 | kVariantBit},
    {"uni004a", 0},  // lower-case hex is not read
    {"uni004A", 0x4A},
    {"uni041", 0},        // three digits
    {"uni00410", 0},      // five digits: neither `uniXXXX` nor `uXXXX` (`n` is no digit)
    {"uni00410042", 0},   // ligature names are not read
    {"uniD800", 0xD800},  // surrogates are taken as they are
    {"uni0000", 0},
    {"uni0000.alt", kVariantBit},
    {"uni", 0},
    {"uni0041x", 0},
    {"uni0041x.sc", kVariantBit},  // no code, yet a variant
    {"u0041", 0x41},
    {"u041", 0},
    {"u00041", 0x41},
    {"u000041", 0x41},
    {"u0000041", 0},  // seven digits
    {"u1F600", 0x1F600},
    {"u1F600.alt", 0x1F600 | kVariantBit},
    {"u10FFFF", 0x10FFFF},
    {"u110000", 0x110000},  // beyond Unicode, still FreeType's value
    {"uFFFFFF", 0xFFFFFF},
    {"u1f600", 0},
    {"u", 0x75},  // a list name
    {"", 0},
    {".notdef", 0},
    {".null", 0},
    {".A", 0},  // a leading dot is no variant
    {".", 0},
    {"A.", 0x41 | kVariantBit},
    {"A.sc", 0x41 | kVariantBit},
    {"A.sc.alt", 0x41 | kVariantBit},
    {"A..", 0x41 | kVariantBit},
    {"foo.bar", kVariantBit},
    {"space.alt", 0x20 | kVariantBit},
    {"Delta", 0x2206},  // the list's value; the extra U+0394 is not ps_unicode_value's
    {"AE", 0xC6},
    {"Ae", 0},
    {"ae", 0xE6},
    {"Aacutesmall", 0xF7E1},
    {"Aacutesmal", 0},
    {"Aacutesmallx", 0},
    {"f_i", 0},
    {"x", 0x78},
    {"\xC3\xA9", 0},  // bytes above 127
};

TEST_F(FreeType, CraftedNamesMapAsFreeTypeMapsThem) {
    for (const NameCase& c : kCraftedNames) {
        EXPECT_EQ(freetypeValue(c.name), c.expected) << '"' << c.name << "\" (expectation vs FreeType)";
        EXPECT_EQ(ourValue(c.name), freetypeValue(c.name)) << '"' << c.name << '"';
    }
    // 1 and 200 characters, a long known name grown by one.
    for (const std::string& name : {std::string("a"), std::string(200, 'a'), std::string(200, 'A'),
                                    "uni0041" + std::string(193, '.'), std::string("Acircumflexdotbelowx")})
        EXPECT_EQ(ourValue(name), freetypeValue(name)) << '"' << name << '"';
}

// Every name of the Adobe Glyph List, and names one edit away from them (which must miss unless
// they are list names too), against FreeType. The names come from Debian's copy of the list
// (texlive-base; it lacks the Zapf Dingbats part, whose names a1..a191 are made here).
TEST_F(FreeType, EveryListNameAndItsNeighboursMapAsFreeTypeMapsThem) {
    const char* kGlyphList = "/usr/share/texlive/texmf-dist/fonts/map/glyphlist/glyphlist.txt";
    std::ifstream list(kGlyphList);
    if (!list) SKIP_OR_FAIL_IN_CI(std::string("no ") + kGlyphList + " (texlive-base)");
    std::vector<std::string> names;
    for (std::string line; std::getline(list, line);)
        if (!line.empty() && line[0] != '#') names.push_back(line.substr(0, line.find(';')));
    ASSERT_GT(names.size(), 4000u);
    for (int n = 0; n < 1000; ++n) {
        names.emplace_back("a");  // not "a" + ...: g++ 12 warns falsely (-Wrestrict) on that
        names.back() += std::to_string(n);
    }

    std::size_t compared = 0, mapped = 0;
    auto check = [&](const std::string& name) {
        ++compared;
        EXPECT_EQ(ourValue(name), freetypeValue(name)) << '"' << name << '"';
    };
    for (const std::string& name : names) {
        check(name);
        if (freetypeValue(name) != 0) ++mapped;
        check(name + ".sc");
        check(name + "x");
        check(name.substr(0, name.size() - 1));
        check(name.substr(1));
        std::string flipped = name;
        flipped[0] ^= 0x20;  // the other case of the first letter
        check(flipped);
    }
    EXPECT_GT(mapped, 4300u);  // the list holds 4401 single-code-point names
    std::cout << "[ names    ] " << compared << " names compared with FreeType, " << mapped << " list names mapped\n";
}

// ---- Fonts, against FreeType's Unicode charmap ----------------------------------------------

// A minimal Type 1 font with the given glyph names (each drawn as nothing), hex eexec form.
std::string eexecEncrypt(const std::string& plain, std::uint16_t key) {
    std::string out;
    for (const char p : plain) {
        const auto c = static_cast<std::uint8_t>(static_cast<std::uint8_t>(p) ^ (key >> 8));
        key = static_cast<std::uint16_t>((c + key) * 52845u + 22719u);
        out.push_back(static_cast<char>(c));
    }
    return out;
}

std::string typeOneFont(const std::vector<std::string>& glyphs) {
    const std::string program("\x8B\xF7\xE1\x0D\x0E", 5);  // 0 333 hsbw endchar
    const std::string charstring = eexecEncrypt(std::string(4, '\0') + program, 4330);
    std::string priv =
        "xxxxdup /Private 8 dict dup begin\n"
        "/RD {string currentfile exch readstring pop} executeonly def\n"
        "/ND {noaccess def} executeonly def\n/NP {noaccess put} executeonly def\n"
        "/lenIV 4 def\n/BlueValues [] def\n/MinFeature {16 16} def\n/password 5839 def\n"
        "end\n2 index /CharStrings " +
        std::to_string(glyphs.size()) + " dict dup begin\n";
    for (const std::string& glyph : glyphs)
        priv += "/" + glyph + testing_support::numbered(" ", charstring.size()) + " RD " + charstring + " ND\n";
    priv +=
        "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n"
        "mark currentfile closefile\n";
    std::string font =
        "%!PS-AdobeFont-1.0: Crafted 001.000\n11 dict begin\n/FontName /Crafted def\n"
        "/FontType 1 def\n/PaintType 0 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
        "/FontBBox {0 0 1000 1000} readonly def\n/Encoding StandardEncoding def\n"
        "currentdict end\ncurrentfile eexec\n";
    static const char kHex[] = "0123456789abcdef";
    const std::string cipher = eexecEncrypt(priv, 55665);
    for (std::size_t i = 0; i < cipher.size(); ++i) {
        font += kHex[static_cast<std::uint8_t>(cipher[i]) >> 4];
        font += kHex[static_cast<std::uint8_t>(cipher[i]) & 15];
        if (i % 32 == 31) font += '\n';
    }
    font += '\n';
    for (int line = 0; line < 8; ++line) font += std::string(64, '0') + "\n";
    return font + "cleartomark\n";
}

struct FontCase {
    const char* what;
    std::vector<std::string> glyphs;
};

// FreeType's extra glyphs and the charmap's other edges, one small font each.
const FontCase kCraftedFonts[] = {
    {"extra names alone",
     {".notdef", "space", "hyphen", "Delta", "Omega", "fraction", "macron", "mu", "periodcentered", "Tcommaaccent",
      "tcommaaccent"}},
    {"extra code points already drawn",
     {".notdef", "space", "uni00A0", "hyphen", "uni00AD", "uni0394", "Delta", "uni021B", "tcommaaccent"}},
    {"drawn after the extra name", {".notdef", "uni00A0.alt", "space", "mu", "u03BC"}},
    {"variants of extra names", {".notdef", "space.alt", "hyphen.sc", "Delta.sc", "mu.1"}},
    {"variants only", {".notdef", "A.sc", "uni0042.alt", "u1F600.alt", "foo.bar"}},
    {"hex names", {".notdef", "uni0041", "u0042", "u1F600", "uniD800", "uni004a", "u0000041", "uni0000"}},
    {"no Unicode name at all", {".notdef", "foo", "bar.sc"}},
    {"no .notdef", {"A", "space", "a1"}},
    {"the same name twice", {".notdef", "A", "A", "space", "space"}},
};

TEST_F(FreeType, CraftedFontsHoldTheCodePointsFreeTypesCharmapHolds) {
    UnicodeSet scratch;
    for (const FontCase& c : kCraftedFonts) {
        const std::string font = typeOneFont(c.glyphs);
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(font.data()),
                                     static_cast<FT_Long>(font.size()), 0, &face),
                  0)
            << c.what;
        // FreeType read the names given (and made up a .notdef where there was none).
        auto given = c.glyphs, read = glyphNames(face);
        if (std::find(given.begin(), given.end(), ".notdef") == given.end()) given.push_back(".notdef");
        std::sort(given.begin(), given.end());
        std::sort(read.begin(), read.end());
        EXPECT_EQ(read, given) << c.what;
        EXPECT_EQ(difference(ourCodes(c.glyphs, scratch), charmapCodes(face)), "") << c.what;
        FT_Done_Face(face);
    }
}

TEST(GlyphCodePoints, ExtraGlyphsGiveASecondCodePointOnlyForTheExactName) {
    const struct {
        const char* name;
        char32_t first, second;
    } cases[] = {
        {"space", 0x20, 0xA0},
        {"hyphen", 0x2D, 0xAD},
        {"Delta", 0x2206, 0x394},
        {"Omega", 0x2126, 0x3A9},
        {"fraction", 0x2044, 0x2215},
        {"macron", 0xAF, 0x2C9},
        {"mu", 0xB5, 0x3BC},
        {"periodcentered", 0xB7, 0x2219},
        {"Tcommaaccent", 0x162, 0x21A},
        {"tcommaaccent", 0x163, 0x21B},
        {"space.alt", 0x20, 0},
        {"uni0020", 0x20, 0},
        {"Spacex", 0, 0},
        {"A", 0x41, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        const auto codes = codePointsOfGlyphName(c.name);
        EXPECT_EQ(codes.first, c.first) << c.name;
        EXPECT_EQ(codes.second, c.second) << c.name;
        EXPECT_EQ(t1xlfd::extraUnicodeOfGlyphName(c.name),
                  std::string_view(c.name).find('.') == std::string_view::npos ? c.second : 0)
            << c.name;
    }
}

// The installed fonts the tests compare (installed_fonts.hpp), one copy of each file, but
// for groff's PostScript programs that derive a font from another, which FreeType cannot
// open.
std::vector<std::filesystem::path> fontsWithCharmaps(const testing_support::FontSelection& selection) {
    std::set<std::filesystem::path> seen;
    std::vector<std::filesystem::path> fonts;
    for (const std::string& path : selection.all()) {
        if (path.starts_with("/usr/share/groff/")) continue;
        std::error_code error;
        if (seen.insert(std::filesystem::canonical(path, error)).second && !error) fonts.push_back(path);
    }
    return fonts;
}

TEST_F(FreeType, EveryInstalledFontHoldsTheCodePointsFreeTypesCharmapHolds) {
    const testing_support::FontSelection selection = testing_support::fontsToCompare();
    std::cout << selection.description() << "\n";
    const auto fonts = fontsWithCharmaps(selection);
    if (fonts.empty()) SKIP_OR_FAIL_IN_CI("no Type 1 fonts installed (fonts-urw-base35, lmodern, ...)");
    UnicodeSet scratch;
    std::size_t compared = 0, names = 0, codePoints = 0, beyondUnicode = 0;
    for (const auto& path : fonts) {
        FT_Face face = nullptr;
        if (FT_New_Face(library_, path.c_str(), 0, &face) != 0) {
            ADD_FAILURE() << "FreeType cannot open " << path;
            continue;
        }
        const auto glyphs = glyphNames(face);
        auto expected = charmapCodes(face);
        FT_Done_Face(face);
        // Values above U+10FFFF are left out of the set on purpose (see addGlyphCodePoints).
        beyondUnicode += static_cast<std::size_t>(
            std::distance(expected.lower_bound(t1xlfd::kUnicodeCodePointCount), expected.end()));
        expected.erase(expected.lower_bound(t1xlfd::kUnicodeCodePointCount), expected.end());
        EXPECT_EQ(difference(ourCodes(glyphs, scratch), expected), "") << path;
        ++compared;
        names += glyphs.size();
        codePoints += expected.size();
    }
    std::cout << "[ fonts    ] " << compared << " fonts, " << names << " glyph names, " << codePoints
              << " code points compared with FreeType's Unicode charmaps (" << beyondUnicode << " beyond U+10FFFF)\n";
}

}  // namespace
