// The vocabulary tables and the two lookups that apply them.
#include <string>

#include <gtest/gtest.h>

#include "field.hpp"
#include "path_parts.hpp"
#include "vocabulary.hpp"

namespace {

using t1xlfd::Pair;

// ConvertBuf rewrites its buffer in place, so the text is first copied to a writable array of
// kFieldSize bytes; snprintf cuts longer input to fit and ends it with a null. The return value
// copies the array into a string before the array goes out of scope.
std::string convert(const std::string& text, const Pair* table) {
    char buf[t1xlfd::kFieldSize];
    std::snprintf(buf, sizeof buf, "%s", text.c_str());
    t1xlfd::ConvertBuf(buf, table);
    return buf;
}

// findMatch writes to res when a row matches and otherwise leaves it alone, so `initial` is what a
// test sees for "no match". Each test picks a value that its table's expected results don't
// include.
std::string match(const std::string& text, const Pair* table, const char* initial) {
    char res[t1xlfd::kFieldSize];
    std::snprintf(res, sizeof res, "%s", initial);
    t1xlfd::findMatch(text.c_str(), res, table);
    return res;
}

struct Lookup {
    std::string input;
    std::string expected;
};

// The whole text must equal a key: "boldface" becomes "bold", but "bold italic" and "bol" come
// back as they were, as does the empty string.
TEST(ConvertBuf, WeightIsExactFirstMatchIgnoringCase) {
    for (const Lookup& c : std::initializer_list<Lookup>{{"semibold", "demibold"},
                                                         {"SemiBold", "demibold"},
                                                         {"Normal", "medium"},
                                                         {"medium", "medium"},
                                                         {"Roman", "regular"},
                                                         {"roman", "regular"},
                                                         {"boldface", "bold"},
                                                         {"BOLD", "bold"},
                                                         {"bold italic", "bold italic"},
                                                         {"bol", "bol"},
                                                         {"", ""}}) {
        // EXPECT_EQ lets the loop go on after a failure, so the input is printed to tell which row
        // failed.
        EXPECT_EQ(convert(c.input, t1xlfd::mapWeight), c.expected) << c.input;
    }
}

TEST(ConvertBuf, Spacing) {
    EXPECT_EQ(convert("false", t1xlfd::mapFixed), "p");
    EXPECT_EQ(convert("true", t1xlfd::mapFixed), "m");
    EXPECT_EQ(convert("truely", t1xlfd::mapFixed), "truely");
}

// A later matching row overwrites an earlier one, so the order of the table decides, not the order
// in the text. "burwell" contains "urw" and "ibmx" contains "ibm", and the result is "urw".
TEST(FindMatch, FoundryLastMatchingRowWins) {
    for (const Lookup& c :
         std::initializer_list<Lookup>{{"outlines by adobe systems  licensed to urw", "urw"},
                                       {"copyright  c  1999 urw software", "urw"},
                                       {"burwell and ibmx", "urw"},  // substrings count, not just words
                                       {"trademark of international typeface corporation", "itc"},
                                       {"title wave", "titlewave"},
                                       {"titlewave", "(none)"},
                                       {"ADOBE", "(none)"}}) {  // byte-exact: callers lower-case first
        EXPECT_EQ(match(c.input, t1xlfd::mapFoundry, "(none)"), c.expected) << c.input;
    }
}

// Moving "italic" before "regular" in the text still gives "i", so in mapSlant the upright rows
// must stay above the slanted ones. A slant word counts only after a space, but its start is
// enough: "oblong" gives "o".
TEST(FindMatch, SlantUprightWordsYieldToSlantedOnes) {
    for (const Lookup& c : std::initializer_list<Lookup>{{"alpha italic", "i"},
                                                         {"alpha bold oblique", "o"},
                                                         {"alpha regular italic", "i"},
                                                         {"nimbus roman italic", "i"},
                                                         {"times new roman italic", "i"},
                                                         {"alpha regular", "r"},
                                                         {"alpha italic regular", "i"},
                                                         {"alpha oblong", "o"},
                                                         {"italic alpha", "x"},  // the first word never counts
                                                         {"alphaitalic", "x"}}) {
        EXPECT_EQ(match(c.input, t1xlfd::mapSlant, "x"), c.expected) << c.input;
    }
}

// These cases pin the row order of mapWidth: "sans" beats "condensed", while "narrow" and "cn"
// beat "sans". So "beta cn sans" gives "condensed", though "sans condensed" gives "sans".
// Reordering the rows changes these results.
TEST(FindMatch, Width) {
    for (const Lookup& c : std::initializer_list<Lookup>{{"beta condensed bold", "condensed"},
                                                         {"beta extracondensed", "extracondensed"},
                                                         {"beta sans", "sans"},
                                                         // later rows win, wherever the words stand
                                                         {"ibm plex sans condensed", "sans"},
                                                         {"nimbus sans narrow", "narrow"},
                                                         {"beta cn sans", "condensed"},
                                                         {"beta cn", "condensed"},
                                                         {"beta wide normal", "normal"},
                                                         {"beta", "default"}}) {
        EXPECT_EQ(match(c.input, t1xlfd::mapWidth, "default"), c.expected) << c.input;
    }
}

TEST(Lower, OnlyAsciiLetters) {
    // The array is writable because lower works in place. '[' comes right after 'Z' in ASCII, and
    // the two bytes above 0x7F must stay unchanged whatever the locale makes of them.
    char buf[] = "AZaz09 ([/\x80\xC9]";
    t1xlfd::lower(buf);
    EXPECT_STREQ(buf, "azaz09 ([/\x80\xC9]");
}

}  // namespace

// The folder both the lock and the index's replacement open, whatever slashes part it from
// the name.
TEST(PathParts, FolderOfPathIsTheFolderAsOpenTakesIt) {
    struct Case {
        const char* path;
        const char* folder;
    };
    // A bare name gives ".", and the whole run of slashes before the name is dropped, so "a//b"
    // gives "a". At the root one slash must stay, since an empty path can't be opened. A trailing
    // slash means an empty name: "/a/b/" gives "/a/b", not "/a".
    constexpr Case kCases[] = {
        {"fonts.scale", "."}, {"a/b", "a"},      {"a//b", "a"},     {"/b", "/"},
        {"//b", "/"},         {"/a/b/", "/a/b"}, {"a/b//c", "a/b"},
    };
    for (const Case& c : kCases) EXPECT_EQ(t1xlfd::folderOfPath(c.path), c.folder) << c.path;
}
