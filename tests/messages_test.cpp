// The messages of t1xlfd-scale on standard error: names escaped, the locale, fonts left out, the phases timed.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages.hpp"
#include "process.hpp"
#include "scale_support.hpp"
#include "tempdir.hpp"

namespace {

using testing_support::font;
using testing_support::readFile;
using testing_support::Result;
using testing_support::runProgram;
using testing_support::scale;
using testing_support::scaleAll;
using testing_support::TempDir;

// Control bytes are escaped wherever a name reaches the terminal: C0, DEL and the C1 bytes
// 0x80-0x9F, on which an 8-bit terminal acts (0x9D sets the window title); where the output
// is UTF-8, a well-formed UTF-8 character from U+00A0 on is kept whole, and the C1
// controls written in UTF-8 are escaped too.
TEST(Messages, ControlBytesAreEscapedTheC1OnesToo) {
    const struct {
        const char* label;
        std::string text;
        std::string eightBit;
        std::string utf8;
    } cases[] = {
        {"C0 and backslash", "a\nb\tc\rd\\e\x01", "a\\nb\\tc\\rd\\\\e\\001", "a\\nb\\tc\\rd\\\\e\\001"},
        {"escape sequence", "\x1b]0;t\x07", "\\033]0;t\\007", "\\033]0;t\\007"},
        {"DEL", "\x7f", "\\177", "\\177"},
        {"C1 title",
         "\x9d"
         "0;pwned\x9c",
         "\\2350;pwned\\234", "\\2350;pwned\\234"},
        {"C1 bounds", "\x80\x85\x9b\x9f", "\\200\\205\\233\\237", "\\200\\205\\233\\237"},
        {"Latin-1 letters", "caf\xe9 \xa0\xff", "caf\xe9 \xa0\xff", "caf\xe9 \xa0\xff"},
        {"UTF-8 without C1 bytes", "caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"UTF-8 Cyrillic er", "\xd1\x80", "\xd1\\200", "\xd1\x80"},
        {"UTF-8 g circumflex",
         "\xc4\x9d"
         "0;t",
         "\xc4\\2350;t",
         "\xc4\x9d"
         "0;t"},
        {"UTF-8 four bytes", "\xf0\x9f\x98\x80", "\xf0\\237\\230\\200", "\xf0\x9f\x98\x80"},
        {"U+009B in UTF-8",
         "\xc2\x9b"
         "2J",
         "\xc2\\2332J", "\xc2\\2332J"},
        {"overlong", "\xe0\x80\x9b", "\xe0\\200\\233", "\xe0\\200\\233"},
        {"surrogate", "\xed\xa0\x80", "\xed\xa0\\200", "\xed\xa0\\200"},
        {"cut at the end", "\xe2\x82", "\xe2\\202", "\xe2\\202"},
        {"lone continuation", "\x9d\xa9", "\\235\xa9", "\\235\xa9"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\xf4\\220\\200\\200", "\xf4\\220\\200\\200"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t1xlfd::escapeControlBytes(c.text, false), c.eightBit) << c.label;
        EXPECT_EQ(t1xlfd::escapeControlBytes(c.text, true), c.utf8) << c.label;
    }
}

// The character set of the output is the environment's locale, as the C library picks it.
TEST(Messages, TheEnvironmentsLocaleSaysWhetherTheOutputIsUtf8) {
    TempDir dir;
    const std::string name = "x\xc4\x9d\x9d.pfb";
    dir.write(name, "not a font\n");
    const struct {
        std::vector<std::pair<const char*, const char*>> variables;
        std::string shown;
    } cases[] = {
        {{{"LC_ALL", "C"}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C.UTF-8"}}, "x\xc4\\235\\235.pfb"},
        {{{"LC_ALL", "C.UTF-8"}, {"LC_CTYPE", "C"}, {"LANG", "C"}}, "x\xc4\x9d\\235.pfb"},
        {{{"LC_ALL", ""}, {"LC_CTYPE", "en_US.utf8"}, {"LANG", "C"}}, "x\xc4\x9d\\235.pfb"},
        {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "de_DE.UTF-8@euro"}}, "x\xc4\x9d\\235.pfb"},
        {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "de_DE.ISO-8859-1"}}, "x\xc4\\235\\235.pfb"},
        {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", ""}}, "x\xc4\\235\\235.pfb"},
    };
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        saved.emplace_back(variable, value ? std::optional<std::string>(value) : std::nullopt);
    }
    for (const auto& c : cases) {
        std::string label;
        for (const auto& [variable, value] : c.variables) {
            ::setenv(variable, value, 1);
            label += std::string(variable) + "=" + value + " ";
        }
        const Result r = scale({dir.path()});
        EXPECT_NE(r.err.find(dir / c.shown + ": "), std::string::npos) << label << r.err;
    }
    for (const auto& [variable, value] : saved) {
        if (value)
            ::setenv(variable.c_str(), value->c_str(), 1);
        else
            ::unsetenv(variable.c_str());
    }
}

// -x that leaves out every font of a folder says so, not that the folder has none.
TEST(Messages, ExcludingEveryFontIsToldAsSuch) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    dir.write("b.PFB", font("B"));
    for (const auto& [args, said] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-x", ".pfb"}, "-x left out all 2 of this folder (.pfa, .pfb)"},
             {{"-x", ".PFB"}, "-x left out all 2 of this folder (.pfa, .pfb)"},
             {{"-x", "b.pfb"}, ""},  // a.pfb is left: nothing to say
         }) {
        std::vector<std::string> line = args;
        line.insert(line.end(), {"-o", "-", dir.path()});
        const Result r = scale(line);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, said.empty() ? ""
                                      : "t1xlfd-scale: " + dir.path() + ": no Type 1 fonts to index: " + said +
                                            "; the index lists none\n")
            << args[1];
    }
    std::filesystem::remove(dir / "b.PFB");
    EXPECT_EQ(
        scale({"-x", ".pfb", "-o", "-", dir.path()}).err,
        "t1xlfd-scale: " + dir.path() +
            ": no Type 1 fonts to index: -x left out the one of this folder (.pfa, .pfb); the index lists none\n");
}

// A file name may hold any byte but '/' and NUL; a message about it is still one line.
TEST(Messages, ControlBytesInFileNamesAreEscaped) {
    TempDir dir;
    dir.write("new\nline.pfb", "no font");
    dir.write("bell\a\\.pfa", "no font");
    const Result r = scale({"-o", "-", dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "t1xlfd-scale: " + dir.path() +
                         "/bell\\007\\\\.pfa: not a Type 1 font: it starts with neither a PFB "
                         "segment header nor \"%!\"\n"
                         "t1xlfd-scale: " +
                         dir.path() +
                         "/new\\nline.pfb: file name holds white space, which a "
                         "fonts.scale entry cannot carry\n");
}

// T1XLFD_STATS=1 prints each folder's phases on standard error, from listing the folder to
// the index written, and changes nothing else; any other value prints nothing.
TEST(Phases, TimedOnRequestWithTheSameIndexAndStatus) {
    TempDir dir;
    for (int i = 0; i < 40; ++i) {
        dir.write(testing_support::numbered("f", i) + ".pfa", font(testing_support::numbered("F", i)));
    }
    const Result plain = scaleAll({"-o", "-", dir.path()});
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(plain.err, "");
    const std::vector<std::string> writing = {"the new file written", "the new file synced", "the folder synced",
                                              "the index out"};
    for (const char* value : {"1", "0", "yes"}) {
        ASSERT_EQ(::setenv("T1XLFD_STATS", value, 1), 0);
        const Result streamed = scaleAll({"-o", "-", dir.path()});
        const Result written = scaleAll({dir.path()});
        ::unsetenv("T1XLFD_STATS");
        EXPECT_EQ(streamed.out, plain.out) << value;
        EXPECT_EQ(streamed.status, 0) << value;
        EXPECT_EQ(written.status, 0) << value;
        EXPECT_EQ(readFile(dir / "fonts.scale"), plain.out) << value;
        if (std::string(value) != "1") {
            EXPECT_EQ(streamed.err + written.err, "") << value;
            continue;
        }
        const std::string header = "t1xlfd-scale: " + dir.path() + ": phases (ms since indexing it began)\n";
        ASSERT_TRUE(written.err.starts_with(header)) << written.err;
        // The phases in order, each a name and a time; writing a file adds its own steps.
        std::size_t at = 0;
        for (const std::string& phase : {std::string("listed and sorted"), std::string("the encodings loaded"),
                                         std::string("the entries made, their names decided")}) {
            at = written.err.find("  " + phase + " ", at);
            EXPECT_NE(at, std::string::npos) << phase << " in " << written.err;
        }
        // Only a file is written, synced and put in place; either way the index goes out.
        for (const std::string& phase : writing) {
            EXPECT_NE(written.err.find("  " + phase + " "), std::string::npos) << phase << " in " << written.err;
            EXPECT_EQ(streamed.err.find("  " + phase + " ") != std::string::npos, phase == "the index out")
                << phase << " in " << streamed.err;
        }
    }
}

}  // namespace
