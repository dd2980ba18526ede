// t1xlfd-scale --explain: a folder in, the reasons of its index on standard output, nothing
// written to the folder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.hpp"
#include "tempdir.hpp"
#include "type1_builder.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::Result;
using testing_support::runProgram;
using testing_support::TempDir;

// A hex PFA with these glyphs, the family naming it.
std::string fontWith(const std::string& family, const std::string& fontName, std::vector<std::string> glyphs) {
    t1xlfd::testing::Type1Recipe recipe;
    recipe.container = t1xlfd::testing::Container::PfaHex;
    recipe.familyName = family;
    recipe.fontName = fontName;
    recipe.glyphs = std::move(glyphs);
    const std::vector<unsigned char> bytes = t1xlfd::testing::buildFont(recipe);
    return std::string(bytes.begin(), bytes.end());
}

// An encoding by glyph name, as the X server's encoding files write one.
const std::string kGlyphNameEncoding =
    "STARTENCODING test-names\n"
    "STARTMAPPING postscript\n"
    "0x41 A\n"
    "0x42 B\n"
    "ENDMAPPING\n"
    "ENDENCODING\n";

std::string xlfd(const std::string& family, const std::string& addStyle, const std::string& encoding) {
    return "--" + family + "-regular-r-normal-" + addStyle + "-0-0-0-0-p-0-" + encoding;
}

// The fonts here are named by their headers alone: the usual names beside them are told in
// usual_names_test.cpp.
Result explain(std::vector<std::string> args) {
    args.insert(args.begin(), {"--explain", "--header-names"});
    return runProgram(T1XLFD_SCALE_BIN, std::move(args), "");
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A font that misses three signs of Latin-1 (U+00A0 and U+00AD, which need no glyph, are
// missing too), one that misses a letter, one that misses a glyph name, one that is no font;
// an encoding of the folder's own. Told under the text rule and under --strict.
TEST(Explain, NearMissGlyphNameAndLeftOutFont) {
    TempDir dir;
    std::vector<std::string> near = t1xlfd::testing::latin1GlyphNames({0xA0, 0xAD, 0xB2, 0xB3, 0xB9});
    near.insert(near.end(), {"A", "B"});
    dir.write("near.pfa", fontWith("Near", "Test-Near", near));
    dir.write("nearer.pfa", fontWith("Nearer", "Test-Nearer", t1xlfd::testing::latin1GlyphNames({0xE9})));
    dir.write("names.pfa", fontWith("Names", "Test-Names", {".notdef", "A"}));
    dir.write("junk.pfb", "neither PFB nor PFA\n");
    dir.write("names.enc", kGlyphNameEncoding);
    dir.write("encodings.dir", "1\ntest-names names.enc\n");
    const std::string d = dir.path();
    const std::vector<std::string> head = {
        d + ": encoding iso8859-1: built in",
        d + ": encoding test-names: from " + d + "/encodings.dir",
        d + "/junk.pfb: left out: not a Type 1 font: it starts with neither a PFB segment header nor \"%!\"",
        d + "/names.pfa: note: covers none of the encodings asked for; listed under iso8859-1 all the same, "
            "where some codes show no glyph",
        d + "/names.pfa: listed: names.pfa " + xlfd("names", "", "iso8859-1"),
    };
    struct Case {
        const char* rule;
        std::vector<std::string> lines;  // after head
    };
    const Case cases[] = {
        {"",
         {d + "/names.pfa: not test-names: 1 code of a letter, digit or ASCII shows no glyph: 0x42 B",
          d + "/names.pfa: not iso8859-1: 156 codes of letters, digits or ASCII show no glyph: 0x20 U+0020, "
              "0x21 U+0021, 0x22 U+0022, 0x23 U+0023 and 152 more",
          d + "/near.pfa: listed: near.pfa " + xlfd("near", "", "iso8859-1"),
          d + "/near.pfa: listed: near.pfa " + xlfd("near", "", "test-names"),
          d + "/near.pfa: listed under iso8859-1: 3 codes show no glyph: 0xb2 U+00B2, 0xb3 U+00B3, 0xb9 U+00B9",
          d + "/nearer.pfa: note: covers none of the encodings asked for; listed under iso8859-1 all the same, "
              "where some codes show no glyph",
          d + "/nearer.pfa: listed: nearer.pfa " + xlfd("nearer", "", "iso8859-1"),
          d + "/nearer.pfa: not iso8859-1: 1 code of a letter, digit or ASCII shows no glyph: 0xe9 U+00E9",
          d + "/nearer.pfa: not test-names: 2 codes of letters, digits or ASCII show no glyph: 0x41 A, 0x42 B"}},
        {"--strict",
         {d + "/names.pfa: not test-names: 1 code shows no glyph: 0x42 B",
          d + "/names.pfa: not iso8859-1: 188 codes show no glyph: 0x20 U+0020, 0x21 U+0021, 0x22 U+0022, "
              "0x23 U+0023 and 184 more",
          d + "/near.pfa: listed: near.pfa " + xlfd("near", "", "test-names"),
          d + "/near.pfa: not iso8859-1: 3 codes show no glyph: 0xb2 U+00B2, 0xb3 U+00B3, 0xb9 U+00B9",
          d + "/nearer.pfa: note: covers none of the encodings asked for; listed under iso8859-1 all the same, "
              "where some codes show no glyph",
          d + "/nearer.pfa: listed: nearer.pfa " + xlfd("nearer", "", "iso8859-1"),
          d + "/nearer.pfa: not iso8859-1: 1 code shows no glyph: 0xe9 U+00E9",
          d + "/nearer.pfa: not test-names: 2 codes show no glyph: 0x41 A, 0x42 B"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-c", "iso8859-1,test-names", dir.path()};
        if (*c.rule != '\0') args.insert(args.begin(), c.rule);
        const Result r = explain(args);
        EXPECT_EQ(r.status, 0) << c.rule;
        EXPECT_EQ(r.err, "") << c.rule;
        std::vector<std::string> expected = head;
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(linesOf(r.out), expected) << c.rule;
    }
    EXPECT_FALSE(fs::exists(dir / "fonts.scale"));
}

// The verdicts that are no codes, each in its words: an encoding that asks for code 0 or
// for .notdef, which the X server never shows whole; a font of which no glyph maps to
// Unicode; a font on StandardEncoding under adobe-fontspecific.
TEST(Explain, EncodingsNoFontIsListedUnderAndFontsWithoutUnicode) {
    TempDir dir;
    dir.write("zero.enc", "STARTENCODING test-zero\nSTARTMAPPING unicode\n0x00 0x0041\nENDMAPPING\nENDENCODING\n");
    dir.write("notdef.enc",
              "STARTENCODING test-notdef\nSTARTMAPPING postscript\n0x41 A\n0x42 .notdef\nENDMAPPING\nENDENCODING\n");
    dir.write("encodings.dir", "2\ntest-zero zero.enc\ntest-notdef notdef.enc\n");
    dir.write("latin.pfa", fontWith("Latin", "Test-Latin", t1xlfd::testing::latin1GlyphNames({})));
    dir.write("odd.pfa", fontWith("Odd", "Test-Odd", {".notdef", "t1xlfd.odd", "A"}));
    const std::string d = dir.path();
    struct Case {
        const char* font;
        const char* encodings;
        std::string line;
    };
    const Case cases[] = {
        {"latin.pfa", "test-zero", "not test-zero: the X server shows no Type 1 font whole through it"},
        {"latin.pfa", "test-notdef", "not test-notdef: the X server shows no Type 1 font whole through it"},
        {"latin.pfa", "adobe-fontspecific", "not adobe-fontspecific: no encoding vector of its own"},
        {"odd.pfa", "iso8859-1",
         "not iso8859-1: 156 codes of letters, digits or ASCII show no glyph: 0x20 U+0020, "
         "0x21 U+0021, 0x22 U+0022, 0x23 U+0023 and 152 more"},
    };
    for (const Case& c : cases) {
        const Result r = explain({"-c", c.encodings, d});
        EXPECT_EQ(r.status, 0) << c.encodings;
        const std::vector<std::string> lines = linesOf(r.out);
        EXPECT_NE(std::find(lines.begin(), lines.end(), d + "/" + c.font + ": " + c.line), lines.end())
            << c.font << " " << c.encodings << ":\n"
            << r.out;
    }
    // A font whose glyph names map to no code point at all: by the rules, not by codes.
    dir.write("nothing.pfa", fontWith("Nothing", "Test-Nothing", {".notdef", "t1xlfd.one", "t1xlfd.two"}));
    const Result r = explain({"-x", "latin.pfa", "-x", "odd.pfa", d});
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = linesOf(r.out);
    for (const char* line :
         {"left out: covers none of the encodings the index lists", "not iso8859-1: no glyph maps to Unicode",
          "not koi8-r: no glyph maps to Unicode", "not iso10646-1: no glyph maps to Unicode"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), d + "/nothing.pfa: " + line), lines.end()) << line << "\n"
                                                                                                   << r.out;
}

// Files of one XLFD name: each listed line as the index has it; the group told once, with
// the file that holds the plain name and why (b.pfa's /FontName says 10 pt, a.pfa's 12 pt)
// and the ADD_STYLE word of each file (its /FontName, lower-cased); each file refers to it.
TEST(Explain, SharedNameGroupsWithTheirWords) {
    TempDir dir;
    const std::vector<std::string> latin1 = t1xlfd::testing::latin1GlyphNames({});
    dir.write("a.pfa", fontWith("Same", "Same12", latin1));
    dir.write("b.pfa", fontWith("Same", "Same10", latin1));

    const Result r = explain({"-c", "iso8859-1", dir.path()});
    EXPECT_EQ(r.status, 0);
    const std::string d = dir.path();
    EXPECT_EQ(linesOf(r.out), (std::vector<std::string>{
                                  d + ": encoding iso8859-1: built in",
                                  d + ": shared name 1: 2 files: " + xlfd("same", "", "iso8859-1"),
                                  d + ": shared name 1: plain name held by b.pfa: of the files whose /FullName adds "
                                      "as few words (none), its design size (10 pt) is the nearest to 10 pt",
                                  d + ": shared name 1: a.pfa as same12",
                                  d + ": shared name 1: b.pfa as same10",
                                  d + "/a.pfa: listed: a.pfa " + xlfd("same", "same12", "iso8859-1"),
                                  d + "/a.pfa: shares its name: shared name 1",
                                  d + "/b.pfa: listed: b.pfa " + xlfd("same", "", "iso8859-1"),
                                  d + "/b.pfa: listed: b.pfa " + xlfd("same", "same10", "iso8859-1"),
                                  d + "/b.pfa: shares its name: shared name 1, and holds the plain name",
                              }));
}

// A group is told once, however large: the output grows with the files, not with their
// square (each of 3,000 links to one font named the other 2,999 before).
TEST(Explain, AGroupOfThousandsOfFilesIsToldOnce) {
    TempDir dir;
    dir.write("f0000.pfa", fontWith("Same", "Same-Font", t1xlfd::testing::latin1GlyphNames({})));
    const auto bytesPerFile = [&](std::size_t files) {
        for (std::size_t n = 1; n < files; ++n) {
            const fs::path link = dir / (testing_support::numbered("f", n) + ".pfa");
            if (!fs::exists(link)) fs::create_hard_link(dir / "f0000.pfa", link);
        }
        const Result r = explain({"-c", "iso8859-1", dir.path()});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out.size() / files;
    };
    const std::size_t few = bytesPerFile(30), many = bytesPerFile(3000);
    std::printf("[ figures  ] bytes of --explain per file: %zu with 30 files of one name, %zu with 3,000\n", few, many);
    EXPECT_LT(many, 400u);
    EXPECT_LE(many, few + 16);
}

// The listed lines are the index's lines, whatever the encodings of the system.
TEST(Explain, ListedLinesAreTheIndex) {
    TempDir dir;
    dir.write("near.pfa", fontWith("Near", "Test-Near", t1xlfd::testing::latin1GlyphNames({0xB2})));
    dir.write("all.pfa", fontWith("All", "Test-All", t1xlfd::testing::latin1GlyphNames({})));
    const Result index = runProgram(T1XLFD_SCALE_BIN, {"--header-names", "-o", "-", dir.path()}, "");
    const Result r = explain({dir.path()});
    ASSERT_EQ(index.status, 0);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> listed;
    const std::string marker = ": listed: ";
    for (const std::string& line : linesOf(r.out)) {
        if (const auto at = line.find(marker); at != std::string::npos)
            listed.push_back(line.substr(at + marker.size()));
    }
    std::vector<std::string> entries = linesOf(index.out);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front(), std::to_string(entries.size() - 1));
    entries.erase(entries.begin());
    EXPECT_EQ(listed, entries);
}

// Where an encoding comes from when FONT_ENCODINGS_DIRECTORY names the system's file.
TEST(Explain, EncodingFromTheVariablesFile) {
    TempDir encodings, dir;
    encodings.write("names.enc", kGlyphNameEncoding);
    encodings.write("encodings.dir", "1\ntest-names names.enc\n");
    dir.write("ab.pfa", fontWith("Ab", "Test-Ab", {".notdef", "A", "B"}));
    const std::string variable = encodings / "encodings.dir";
    ASSERT_EQ(::setenv("FONT_ENCODINGS_DIRECTORY", variable.c_str(), 1), 0);
    const Result r = explain({"-c", "test-names", dir.path()});
    ::unsetenv("FONT_ENCODINGS_DIRECTORY");
    EXPECT_EQ(r.status, 0);
    const std::string d = dir.path();
    EXPECT_EQ(linesOf(r.out), (std::vector<std::string>{
                                  d + ": encoding test-names: from " + variable + " (FONT_ENCODINGS_DIRECTORY)",
                                  d + "/ab.pfa: listed: ab.pfa " + xlfd("ab", "", "test-names"),
                              }));
}

TEST(Explain, ExitStatus) {
    TempDir dir;
    dir.write("a.pfa", fontWith("A", "Test-A", t1xlfd::testing::latin1GlyphNames({})));
    const std::string d = dir.path();

    const Result missing = explain({"-c", "iso8859-1", d + "/none", d});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "t1xlfd-scale: " + d + "/none: cannot read the folder: No such file or directory\n");
    EXPECT_NE(missing.out.find(d + "/a.pfa: listed: a.pfa "), std::string::npos) << "the other folder is explained";

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-o", "-", d}, std::vector<std::string>{"-o", d + "/fonts.scale", d},
          std::vector<std::string>{"-a", "no-such-encoding", d}}) {
        const Result bad = explain(args);
        EXPECT_EQ(bad.status, 2) << args.front() << " " << args[1];
        EXPECT_EQ(bad.out, "");
    }
    EXPECT_FALSE(fs::exists(dir / "fonts.scale"));
}

// Latin Modern Roman has ¹²³ only as one.superior, two.superior and three.superior, which
// map to no code point: the X server shows no glyph in 0xb2, 0xb3 and 0xb9 of ISO 8859-1.
// They are no letters nor digits: it is listed under iso8859-1 all the same, and told so.
TEST(Explain, InstalledLatinModernMissesTheSuperiors) {
    const std::vector<std::string> candidates = {"/usr/share/texmf/fonts/type1/public/lm/lmr10.pfb",
                                                 "/usr/share/fonts/X11/Type1/lmr10.pfb"};
    std::string font;
    for (const std::string& path : candidates)
        if (fs::exists(path)) font = path;
    if (font.empty()) {
        if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true") FAIL() << "no lmr10.pfb";
        GTEST_SKIP() << "lmr10.pfb is not installed (fonts-lmodern)";
    }
    TempDir dir;
    fs::create_symlink(font, dir / "lmr10.pfb");
    const Result r = explain({dir.path()});
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = linesOf(r.out);
    const std::string expected =
        dir / "lmr10.pfb: listed under iso8859-1: 3 codes show no glyph: 0xb2 U+00B2, 0xb3 U+00B3, 0xb9 U+00B9";
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << r.out;
    EXPECT_NE(r.out.find("-iso8859-1\n"), std::string::npos) << "listed under iso8859-1";
    EXPECT_NE(r.out.find("-iso10646-1\n"), std::string::npos);
    const Result strict = explain({"--strict", dir.path()});
    EXPECT_EQ(strict.status, 0);
    EXPECT_EQ(strict.out.find("-iso8859-1\n"), std::string::npos) << "not under iso8859-1 with --strict";
    const std::vector<std::string> strictLines = linesOf(strict.out);
    EXPECT_NE(std::find(strictLines.begin(), strictLines.end(),
                        dir / "lmr10.pfb: not iso8859-1: 3 codes show no glyph: 0xb2 U+00B2, 0xb3 U+00B3, 0xb9 U+00B9"),
              strictLines.end())
        << strict.out;
}

}  // namespace

// --list-encodings gives what --explain says of the folder's encodings, alone: each encoding
// a run checks and where it comes from, narrowed by -c and -u, no font read, nothing written.
TEST(ListEncodings, AreTheEncodingLinesOfExplain) {
    TempDir dir;
    dir.write("ab.pfa", fontWith("Ab", "Test-Ab", {".notdef", "A", "B"}));
    dir.write("names.enc", kGlyphNameEncoding);
    dir.write("encodings.dir", "1\ntest-names names.enc\n");
    const std::string d = dir.path();
    const auto list = [](std::vector<std::string> args) {
        args.insert(args.begin(), "--list-encodings");
        return runProgram(T1XLFD_SCALE_BIN, std::move(args), "");
    };

    const Result narrowed = list({"-c", "test-names,iso8859-1", d});
    EXPECT_EQ(narrowed.status, 0);
    EXPECT_EQ(narrowed.err, "");
    EXPECT_EQ(linesOf(narrowed.out), (std::vector<std::string>{
                                         d + ": encoding iso8859-1: built in",
                                         d + ": encoding test-names: from " + d + "/encodings.dir",
                                     }));

    const Result all = list({d});
    std::vector<std::string> explained;
    for (const std::string& line : linesOf(explain({d}).out)) {
        if (line.starts_with(d + ": encoding ")) explained.push_back(line);
    }
    EXPECT_EQ(linesOf(all.out), explained);
    const std::string unicode = d + ": encoding iso10646-1: built in\n";
    EXPECT_NE(all.out.find(unicode), std::string::npos) << all.out;
    EXPECT_EQ(list({"-u", d}).out.find(unicode), std::string::npos);

    const Result missing = list({d + "/none"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "t1xlfd-scale: " + d + "/none: cannot read the folder: No such file or directory\n");
    EXPECT_FALSE(fs::exists(dir / "fonts.scale"));
}

namespace {

// A hex PFA covering Latin-1, of this family and /Weight.
std::string fontOfWeight(const std::string& family, const std::string& fontName, const std::string& weight) {
    t1xlfd::testing::Type1Recipe recipe;
    recipe.container = t1xlfd::testing::Container::PfaHex;
    recipe.familyName = family;
    recipe.fontName = fontName;
    recipe.weight = weight;
    recipe.glyphs = t1xlfd::testing::latin1GlyphNames({0xA0});
    const std::vector<unsigned char> bytes = t1xlfd::testing::buildFont(recipe);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// With the usual names (no --header-names): each font's usual name and the rule behind it;
// a usual name that another file has as its header name is told as that file's (Inter's
// Regular beside its Medium); the listed lines are still the index's.
TEST(Explain, UsualNamesAndWhyEachIsListedOrNot) {
    TempDir dir;
    dir.write("book.pfa", fontOfWeight("Plain", "Plain-Book", "Book"));
    dir.write("medium.pfa", fontOfWeight("Same", "Same-Medium", "Medium"));
    dir.write("regular.pfa", fontOfWeight("Same", "Same-Regular", "Regular"));
    const std::vector<std::string> args = {"-c", "iso8859-1", dir.path()};
    std::vector<std::string> explainArgs = args;
    explainArgs.insert(explainArgs.begin(), "--explain");
    const Result r = runProgram(T1XLFD_SCALE_BIN, explainArgs, "");
    std::vector<std::string> indexArgs = {"-o", "-"};
    indexArgs.insert(indexArgs.end(), args.begin(), args.end());
    const Result index = runProgram(T1XLFD_SCALE_BIN, indexArgs, "");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(index.status, 0) << index.err;

    const std::string d = dir.path();
    const std::vector<std::string> lines = linesOf(r.out);
    const auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    const std::string rule = "Regular, Book, Roman, Normal, Plain and Standard are X's medium";
    EXPECT_TRUE(has(d +
                    "/book.pfa: extra name --plain-medium-r-normal--0-0-0-0-p-0-iso8859-1: usual name: weight "
                    "\"book\" to \"medium\": " +
                    rule))
        << r.out;
    EXPECT_TRUE(has(d + "/regular.pfa: extra name --same-medium-r-normal--0-0-0-0-p-0-iso8859-1: not listed: "
                        "medium.pfa has it, as it is the header name of that file"))
        << r.out;
    std::vector<std::string> listed;
    for (const std::string& line : lines) {
        if (const std::size_t at = line.find(": listed: "); at != std::string::npos)
            listed.push_back(line.substr(at + 10));
    }
    std::vector<std::string> indexLines = linesOf(index.out);
    indexLines.erase(indexLines.begin());
    EXPECT_EQ(listed, indexLines);
    EXPECT_EQ(indexLines.size(), 4u) << index.out;  // three header names, one usual name
}
