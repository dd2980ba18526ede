// The encodings each font is listed under, run as t1xlfd-scale (in-process: encodings_test.cpp).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "installed_fonts.hpp"
#include "process.hpp"
#include "scale_support.hpp"
#include "tempdir.hpp"
#include "type1_builder.hpp"

namespace {

using testing_support::font;
using testing_support::readFile;
using testing_support::Result;
using testing_support::runProgram;
using testing_support::scale;
using testing_support::scaleAll;
using testing_support::TempDir;

// A whole font with the given glyphs and, when given, an encoding vector of its own.
std::string fontWith(const std::string& family, std::vector<std::string> glyphs,
                     std::vector<std::pair<int, std::string>> ownEncoding = {}) {
    t1xlfd::testing::Type1Recipe recipe;
    recipe.container = t1xlfd::testing::Container::Pfb;
    recipe.familyName = family;
    recipe.fontName = "Test-" + family;
    recipe.glyphs = std::move(glyphs);
    recipe.ownEncoding = std::move(ownEncoding);
    const std::vector<unsigned char> bytes = t1xlfd::testing::buildFont(recipe);
    return std::string(bytes.begin(), bytes.end());
}

// The registry-encodings listed for FILE, in index order.
std::vector<std::string> encodingsOf(const std::string& index, const std::string& file) {
    std::vector<std::string> found;
    std::istringstream lines(index);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(file + " ", 0) != 0) continue;
        const std::size_t last = line.rfind('-');
        found.push_back(line.substr(line.rfind('-', last - 1) + 1));
    }
    return found;
}

bool has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(Encodings, EachFontUnderWhatItCovers) {
    TempDir dir;
    dir.write("latin.pfa", font("Latin"));
    dir.write("ab.pfb", fontWith("AB", {".notdef", "A", "B"}));
    dir.write("own.pfb", fontWith("Own", {".notdef", "qx1", "qx2"}, {{33, "qx1"}, {34, "qx2"}}));
    dir.write("none.pfb", fontWith("None", {".notdef", "qx1", "qx2"}));
    const Result r = scaleAll({"-o", "-", dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto latin = encodingsOf(r.out, "latin.pfa");
    EXPECT_TRUE(has(latin, "iso8859-1") && has(latin, "iso10646-1")) << r.out;
    EXPECT_FALSE(has(latin, "iso8859-2") || has(latin, "adobe-fontspecific")) << r.out;
    // Two glyphs: Unicode only, since no 8-bit encoding is covered in full.
    EXPECT_EQ(encodingsOf(r.out, "ab.pfb"), std::vector<std::string>{"iso10646-1"});
    // Names that map to no Unicode: only the font's own vector shows them.
    EXPECT_EQ(encodingsOf(r.out, "own.pfb"), std::vector<std::string>{"adobe-fontspecific"});
    EXPECT_EQ(encodingsOf(r.out, "none.pfb"), std::vector<std::string>{});
    EXPECT_NE(r.err.find(dir / "none.pfb: covers none of the encodings the index lists"), std::string::npos) << r.err;
}

TEST(Encodings, OptionsLimitWhatIsListed) {
    TempDir dir;
    dir.write("latin.pfa", font("Latin"));
    dir.write("ab.pfb", fontWith("AB", {".notdef", "A", "B"}));
    dir.write("skip.PFB.bak.pfb", fontWith("Skip", {".notdef", "A"}));

    const Result noUnicode = scaleAll({"-u", "-x", ".bak.pfb", "-o", "-", dir.path()});
    EXPECT_FALSE(has(encodingsOf(noUnicode.out, "latin.pfa"), "iso10646-1"));
    EXPECT_TRUE(has(encodingsOf(noUnicode.out, "latin.pfa"), "iso8859-1"));
    EXPECT_EQ(encodingsOf(noUnicode.out, "ab.pfb"), std::vector<std::string>{});
    EXPECT_EQ(noUnicode.out.find("skip"), std::string::npos) << noUnicode.out;
    EXPECT_EQ(scaleAll({"-u", "-U", "-o", "-", dir.path()}).out, scaleAll({"-o", "-", dir.path()}).out);

    // A limit lists only what it names; a font that covers none of it still gets the first.
    const Result limited = scaleAll({"-c", "iso8859-2,iso8859-1", "-o", "-", dir.path()});
    EXPECT_EQ(encodingsOf(limited.out, "latin.pfa"), std::vector<std::string>{"iso8859-1"});
    EXPECT_EQ(encodingsOf(limited.out, "ab.pfb"), std::vector<std::string>{"iso8859-2"});
    // Two such fonts: one line says how many, and --explain names each.
    EXPECT_NE(limited.err.find("t1xlfd-scale: " + dir.path() +
                               ": 2 fonts cover none of the encodings asked for; listed under iso8859-2 all the "
                               "same, where some codes show no glyph (t1xlfd-scale --explain names them)\n"),
              std::string::npos)
        << limited.err;
    EXPECT_EQ(limited.err.find("ab.pfb"), std::string::npos) << limited.err;
    const Result explained = scaleAll({"--explain", "-c", "iso8859-2,iso8859-1", dir.path()});
    for (const char* file : {"ab.pfb", "skip.PFB.bak.pfb"}) {
        EXPECT_NE(explained.out.find(std::string(file) + ": note: covers none of the encodings asked for"),
                  std::string::npos)
            << file << ": " << explained.out;
    }
    // One alone is named by its own line, as it always was.
    const Result one = scaleAll({"-x", ".bak.pfb", "-c", "iso8859-2,iso8859-1", "-o", "-", dir.path()});
    EXPECT_NE(one.err.find(dir / "ab.pfb: covers none of the encodings asked for; listed under iso8859-2"),
              std::string::npos)
        << one.err;
}

// An encoding of -a or -c that cannot be listed is a mistake of the command line: a typo
// must not replace a good index with an empty one.
TEST(Encodings, AnEncodingThatCannotBeListedIsABadCommandLine) {
    TempDir dir;
    dir.write("latin.pfa", font("Latin"));
    // Files of the folder's own that are found but refused: the reason is told, not that the
    // server knows no such encoding.
    dir.write("big.enc", "STARTENCODING test-big\n");
    std::filesystem::resize_file(dir / "big.enc", 5 << 20);
    ASSERT_EQ(::mkfifo((dir / "pipe.enc").c_str(), 0600), 0);
    dir.write("encodings.dir", "2\ntest-big big.enc\ntest-pipe pipe.enc\n");
    ASSERT_EQ(scaleAll({dir.path()}).status, 0);
    const std::string good = readFile(dir / "fonts.scale");
    // A name the server does not know comes with the nearest it knows: a letter away, or
    // the name it ends in.
    const std::string list = " (t1xlfd-scale --list-encodings lists the encodings a run checks)";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-a", "test-big"}, "encoding test-big: " + dir / "big.enc" + ": longer than 4 MiB; not read" + list},
        {{"-c", "test-pipe"}, "encoding test-pipe: " + dir / "pipe.enc" + ": not a regular file; not read" + list},
        {{"-c", "iso8859_1"},
         "encoding iso8859_1: the X server knows no such encoding; did you mean 'iso8859-1'?" + list},
        {{"-c", "iso8859-1,koi8r"},
         "encoding koi8r: the X server knows no such encoding; did you mean 'koi8-r'?" + list},
        {{"-a", "KOI8"},
         "encoding KOI8: the X server knows no such encoding; did you mean 'koi8-e', 'koi8-r' or 'koi8-u'?" + list},
        {{"-a", "cp1251"},
         "encoding cp1251: the X server knows no such encoding; did you mean 'microsoft-cp1251'?" + list},
        {{"-a", "no-such-encoding"}, "encoding no-such-encoding: the X server knows no such encoding" + list},
        {{"-c", "iso8859-1,big5.eten-0"}, "encoding big5.eten-0: not an 8-bit encoding" + list},
        {{"-u", "-c", "iso10646-1"}, "options '-u' and '-c iso10646-1' contradict each other"},
    };
    for (const auto& [options, message] : cases) {
        std::vector<std::string> args = options;
        args.push_back(dir.path());
        const Result r = scaleAll(args);
        EXPECT_EQ(r.status, 2) << message;
        EXPECT_EQ(r.err, "t1xlfd-scale: " + message + "\nTry 't1xlfd-scale --help' for more information.\n");
        EXPECT_EQ(readFile(dir / "fonts.scale"), good) << message;
    }
}

// FONT_ENCODINGS_DIRECTORY that names no file leaves the run with the built-in encodings
// and the folder's: one line says so, once for all folders, and the run goes on.
TEST(Encodings, AVariableThatNamesNoFileIsNamedOnce) {
    TempDir a, b;
    a.write("latin.pfa", font("Latin"));
    b.write("latin.pfa", font("Latin"));
    const std::string unheard = "; only the built-in encodings and those of each folder's encodings.dir are checked\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {a / "none/encodings.dir", "t1xlfd-scale: " + a.path() +
                                       "/none/encodings.dir: FONT_ENCODINGS_DIRECTORY "
                                       "names no such file" +
                                       unheard},
        {"", "t1xlfd-scale: FONT_ENCODINGS_DIRECTORY is empty" + unheard},
    };
    for (const auto& [value, line] : cases) {
        ASSERT_EQ(::setenv("FONT_ENCODINGS_DIRECTORY", value.c_str(), 1), 0);
        const Result r = scaleAll({a.path(), b.path()});
        const Result listed = scaleAll({"--list-encodings", a.path()});
        ::unsetenv("FONT_ENCODINGS_DIRECTORY");
        EXPECT_EQ(r.status, 0) << value;
        EXPECT_EQ(r.err, line);
        EXPECT_EQ(listed.err, line);
        EXPECT_EQ(listed.out.find(": from "), std::string::npos) << "no encodings.dir was read: " << listed.out;
        EXPECT_NE(listed.out.find(": encoding koi8-r: built in\n"), std::string::npos) << listed.out;
    }
}

// The Type 1 fonts a Debian package installs, as links in a folder of their own; none where
// the package is missing.
std::size_t linkPackageFonts(const std::string& package, const TempDir& dir) {
    std::size_t fonts = 0;
    for (const std::string& path : testing_support::packageType1Fonts(package)) {
        const std::string ext = std::filesystem::path(path).extension().string();
        const std::string name = std::filesystem::path(path).filename().string();
        if ((ext != ".pfb" && ext != ".pfa") || std::filesystem::exists(dir / name)) continue;
        std::filesystem::create_symlink(path, dir / name);
        ++fonts;
    }
    return fonts;
}

// The packages' text fonts under the encodings they were made for, where only signs, box
// drawing or superior figures show no glyph: t1-cyrillic's 52 box-drawing codes of koi8-r,
// culmus's Latin-1 signs in iso8859-8, Latin Modern's superior figures in iso8859-1; and the
// Hebrew fonts without Latin letters (culmus's Ellinia and Yehuda, all of culmus-fancy) under
// iso8859-8 for their Hebrew letters. With --strict none of them is. The fonts left out
// miss a letter, or the space: z003034d.pfb has no space; CaladingsCLM is a dingbat font;
// Latin Modern's math fonts have no text. Latin fonts, Cyrillic letters or not, are never
// listed under iso8859-8 for their ASCII.
TEST(Encodings, InstalledTextFontsAreListedUnderTheirEncodings) {
    struct Case {
        const char* package;
        const char* encoding;
        std::size_t fonts, listed, strict;
    };
    const Case cases[] = {
        {"t1-cyrillic", "koi8-r", 33, 32, 0},     {"culmus", "iso8859-8", 13, 12, 0},
        {"culmus-fancy", "iso8859-8", 12, 12, 0}, {"lmodern", "iso8859-1", 92, 72, 0},
        {"lmodern", "iso8859-8", 92, 0, 0},       {"t1-cyrillic", "iso8859-8", 33, 0, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (linkPackageFonts(c.package, dir) == 0) {
            if (testing_support::inCi()) ADD_FAILURE() << c.package << " is not installed";
            std::printf("[ skipped  ] %s is not installed (scripts/install-deps)\n", c.package);
            continue;
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), std::ptrdiff_t(c.fonts))
            << c.package;
        for (const bool strict : {false, true}) {
            std::vector<std::string> args = {"-c", c.encoding, "-o", "-", dir.path()};
            if (strict) args.insert(args.begin(), "--strict");
            const Result r = scaleAll(args);
            ASSERT_EQ(r.status, 0) << r.err;
            // With -c a font that covers none is listed all the same, and a message says so:
            // of one font, or one line of how many.
            const std::string allTheSame = ": covers none of the encodings asked for";
            const std::string howMany = " fonts cover none of the encodings asked for";
            std::size_t notCovered = 0;
            for (std::size_t at = 0; (at = r.err.find(allTheSame, at)) != std::string::npos; at += allTheSame.size())
                ++notCovered;
            if (const std::size_t at = r.err.find(howMany); at != std::string::npos) {
                notCovered += std::stoul(r.err.substr(r.err.rfind(' ', at - 1) + 1));
            }
            EXPECT_EQ(c.fonts - notCovered, strict ? c.strict : c.listed) << c.package << " strict " << strict;
        }
    }
}

// The glyphs of a font of one script: the letters, named as its glyph names name them, the
// digits and the space; and Latin letters where latin is set.
std::vector<std::string> scriptGlyphs(std::vector<std::string> letters, bool latin = false) {
    std::vector<std::string> glyphs = {".notdef", "space", "zero", "one",   "two",   "three",
                                       "four",    "five",  "six",  "seven", "eight", "nine"};
    glyphs.insert(glyphs.end(), letters.begin(), letters.end());
    for (char c = 'A'; latin && c <= 'Z'; ++c) glyphs.insert(glyphs.end(), {std::string(1, c), std::string(1, c + 32)});
    return glyphs;
}

// Hebrew letters by their Adobe Glyph List names (afii57664 alef .. afii57690 tav), as the
// Hebrew fonts of culmus name them; Cyrillic and Greek ones as uniXXXX.
std::vector<std::string> namedLetters(const char* prefix, unsigned first, unsigned last, unsigned base) {
    std::vector<std::string> names;
    for (unsigned n = first; n <= last; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, base == 10 ? "%s%u" : "%s%04X", prefix, n);
        names.emplace_back(name);
    }
    return names;
}

// A font of a script other than Latin is listed under the 8-bit encodings of that script when
// it shows its letters, the digits and the space, though it has no Latin letter (culmus's
// Ellinia and Yehuda, culmus-fancy); a Latin font never is, for its ASCII.
TEST(Encodings, FontsOfOneScriptUnderTheEncodingsOfTheirScript) {
    std::vector<std::string> cyrillic = namedLetters("uni", 0x0410, 0x044F, 16);
    cyrillic.insert(cyrillic.end(), {"uni0401", "uni0451"});
    std::vector<std::string> noSpace = scriptGlyphs(namedLetters("afii", 57664, 57690, 10));
    noSpace.erase(std::find(noSpace.begin(), noSpace.end(), "space"));
    std::vector<std::string> noTav = scriptGlyphs(namedLetters("afii", 57664, 57689, 10));
    TempDir dir;
    dir.write("hebrew.pfb", fontWith("Hebrew", scriptGlyphs(namedLetters("afii", 57664, 57690, 10))));
    dir.write("hebrewlatin.pfb", fontWith("HebrewLatin", scriptGlyphs(namedLetters("afii", 57664, 57690, 10), true)));
    dir.write("nospace.pfb", fontWith("NoSpace", noSpace));
    dir.write("notav.pfb", fontWith("NoTav", noTav));
    dir.write("cyrillic.pfb", fontWith("Cyrillic", scriptGlyphs(cyrillic)));
    dir.write("greek.pfb", fontWith("Greek", scriptGlyphs(namedLetters("uni", 0x0386, 0x03CE, 16))));
    dir.write("latin.pfa", font("Latin"));
    const Result r = scaleAll({"-o", "-", dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> hebrew = {"iso10646-1", "iso8859-8"};
    EXPECT_EQ(encodingsOf(r.out, "hebrew.pfb"), hebrew) << r.out;
    EXPECT_EQ(encodingsOf(r.out, "hebrewlatin.pfb"), hebrew) << r.out;  // Latin letters, not ASCII
    EXPECT_EQ(encodingsOf(r.out, "nospace.pfb"), std::vector<std::string>{"iso10646-1"}) << r.out;
    EXPECT_EQ(encodingsOf(r.out, "notav.pfb"), std::vector<std::string>{"iso10646-1"}) << r.out;
    // The Russian letters: koi8-r, not the encodings with Serbian or Ukrainian letters too.
    EXPECT_EQ(encodingsOf(r.out, "cyrillic.pfb"), (std::vector<std::string>{"iso10646-1", "koi8-r"})) << r.out;
    const auto greekUnder = encodingsOf(r.out, "greek.pfb");
    EXPECT_TRUE(has(greekUnder, "iso8859-7") && has(greekUnder, "microsoft-cp1253")) << r.out;
    EXPECT_FALSE(has(greekUnder, "koi8-r") || has(greekUnder, "iso8859-8")) << r.out;
    const auto latin = encodingsOf(r.out, "latin.pfa");
    for (const char* other : {"iso8859-8", "microsoft-cp1255", "koi8-r", "iso8859-5", "iso8859-7", "iso8859-6"})
        EXPECT_FALSE(has(latin, other)) << other << "\n" << r.out;
    // --explain says why a font that lacks Latin letters is listed all the same.
    const Result explained = scaleAll({"--explain", dir.path()});
    EXPECT_NE(explained.out.find(dir / "hebrew.pfb: listed under iso8859-8 for its Hebrew letters: "),
              std::string::npos)
        << explained.out;
    EXPECT_NE(explained.out.find(dir / "cyrillic.pfb: listed under koi8-r for its Cyrillic letters: "),
              std::string::npos)
        << explained.out;
    // --strict asks for every code: a font of one script alone is none.
    const Result strict = scaleAll({"--strict", "-o", "-", dir.path()});
    EXPECT_EQ(encodingsOf(strict.out, "hebrew.pfb"), std::vector<std::string>{"iso10646-1"}) << strict.out;
}

// A reader keeps what a list of glyph names covered for the next font with that list: a list
// one name shorter, or with one name changed, is another list.
TEST(Encodings, AListOfGlyphNamesCoversTheSameOnlyWhenItIsTheSame) {
    const std::vector<std::string> latin1 = t1xlfd::testing::latin1GlyphNames({0xA0});
    std::vector<std::string> shorter = latin1;
    shorter.pop_back();
    std::vector<std::string> changed = latin1;
    changed.back() = "uni0100";
    TempDir dir;
    dir.write("a.pfb", fontWith("A", latin1));
    dir.write("b.pfb", fontWith("B", shorter));
    dir.write("c.pfb", fontWith("C", changed));
    dir.write("d.pfb", fontWith("D", latin1));
    const Result r = scaleAll({"-j", "1", "-o", "-", dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* file : {"a.pfb", "d.pfb"}) EXPECT_TRUE(has(encodingsOf(r.out, file), "iso8859-1")) << r.out;
    for (const char* file : {"b.pfb", "c.pfb"}) EXPECT_FALSE(has(encodingsOf(r.out, file), "iso8859-1")) << r.out;
}

// Readers take fonts in any order; the index does not show it.
TEST(Encodings, SameIndexOnAnyNumberOfReaders) {
    TempDir dir;
    for (int i = 0; i < 300; ++i) {
        dir.write(testing_support::numbered("f", i) + (i % 3 ? ".pfb" : ".pfa"),
                  i % 2 ? font(testing_support::numbered("F", i % 17))
                        : fontWith(testing_support::numbered("G", i % 5), {".notdef", "A"}));
    }
    const Result one = scaleAll({"-j", "1", "-o", "-", dir.path()});
    ASSERT_EQ(one.status, 0);
    for (const char* readers : {"2", "7", "64"}) {
        const Result many = scaleAll({"-j", readers, "-o", "-", dir.path()});
        EXPECT_EQ(many.out, one.out) << readers;
        EXPECT_EQ(many.err, one.err) << readers;
    }
}

}  // namespace
