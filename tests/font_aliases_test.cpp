// A folder's fonts.alias read as the X server reads it, and the targets an index holds.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "font_aliases.hpp"

namespace {

using t1xlfd::FontAlias;
using t1xlfd::FontAliases;
using t1xlfd::HeldNames;
using t1xlfd::readFontAliases;

// Checks how alias text, font names and index lines are read. Each row of a table becomes one
// parameterized case: its text goes through readFontAliases, and the pairs that come back are
// compared in order with the row's, then the refusal, if the row names one. Two plain tests
// follow. One asks a HeldNames set whether a target leads to one of its names, directly, by
// pattern, by scaling or through other aliases; the other feeds lines to indexNames through a
// visitor.
struct AliasText {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> aliases;  // name, target
    // Null means the whole text must be read without a refusal. Otherwise this is the exact
    // reason, and refusedAt the line it is given for, counted from 1: "a b\nlonely\nc d\n" is
    // refused at 2.
    const char* refused = nullptr;
    std::size_t refusedAt = 0;
};

void PrintTo(const AliasText& c, std::ostream* os) { *os << c.name; }

class AliasFile : public ::testing::TestWithParam<AliasText> {};

TEST_P(AliasFile, ReadsAsTheServerDoes) {
    const AliasText& c = GetParam();
    const FontAliases read = readFontAliases(c.text);
    std::vector<std::pair<std::string, std::string>> got;
    for (const FontAlias& alias : read.aliases) got.emplace_back(alias.name, alias.target);
    // Compared for refused texts too: the pairs in front of the refusal stay, those behind it are
    // not read. "a b\nlonely\nc d\n" gives only a and b.
    EXPECT_EQ(got, c.aliases);
    if (c.refused == nullptr) {
        EXPECT_EQ(read.refused, nullptr) << read.refused;
    } else {
        ASSERT_NE(read.refused, nullptr);
        EXPECT_STREQ(read.refused, c.refused);
        EXPECT_EQ(read.refusedAt, c.refusedAt);
    }
}

// One byte over the longest name or target taken, 1023. It must stand above the table, which
// copies it while the file's globals are initialized in order.
const std::string kLong(1024, 'x');

// In the row on Latin-1 folding, \xC9 becomes \xE9, 0x20 higher, while \xD7, which has no lower
// case, must come out as it went in.
const AliasText kAliasTexts[] = {
    {"PlainPair",
     "fixed -misc-fixed-medium-r-semicondensed--13-*\n",
     {{"fixed", "-misc-fixed-medium-r-semicondensed--13-*"}}},
    {"TabsAndSpaces", "  a \t\t b  \n", {{"a", "b"}}},
    {"LetterCaseFoldedInLatin1", "Times-Roman \"-Adobe-Times-\xC9\xD7\"\n", {{"times-roman", "-adobe-times-\xE9\xD7"}}},
    {"QuotedWhiteSpace", "\"my font\" \"-x-a b-*\"\n", {{"my font", "-x-a b-*"}}},
    {"QuotesInsideAWord", "ab\"c d\"e f\n", {{"abc de", "f"}}},
    {"BackslashTakesTheNextByte", "a\\\"b c\\\\d\n", {{"a\"b", "c\\d"}}},
    {"EscapedWhiteSpace", "a\\ b c\n", {{"a b", "c"}}},
    {"CommentLinesAndBlankLines", "! a comment\n\n!another \"quoted\n  ! indented\na b\n", {{"a", "b"}}},
    {"BangInsideAWord", "a!b c!\n", {{"a!b", "c!"}}},
    {"CrLfLineEnds", "a b\r\nc d\r\n", {{"a", "b"}, {"c", "d"}}},
    {"NoLineEndAtTheEnd", "a b", {{"a", "b"}}},
    {"QuoteLeftOpenEndsAtTheLineEnd", "\"a b\nc d\n", {}, "an alias without a target", 1},
    {"ThreeWordsTheThirdAlone", "a b c\n", {{"a", "b"}}, "an alias without a target", 1},
    {"FourWordsAreTwoPairs", "a b c d\n", {{"a", "b"}, {"c", "d"}}},
    {"AWordAlone", "a b\nlonely\nc d\n", {{"a", "b"}}, "an alias without a target", 2},
    {"AWordAloneAtTheEnd", "a b\nlonely", {{"a", "b"}}, "an alias without a target", 2},
    {"CommentAfterTheAlias", "a ! b\n", {}, "an alias without a target", 1},
    {"FileNamesAliases", "FILE_NAMES_ALIASES\na b\n", {{"a", "b"}}},
    {"NameTooLong", kLong + " b\n", {}, "an alias name of 1024 bytes or more", 1},
    {"TargetTooLong", "a " + kLong + "\n", {}, "a target of 1024 bytes or more", 1},
    {"LongestAllowed", std::string(1023, 'y') + " z\n", {{std::string(1023, 'y'), "z"}}},
    {"Empty", "", {}},
};

INSTANTIATE_TEST_SUITE_P(FontAliases, AliasFile, ::testing::ValuesIn(kAliasTexts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FontAliases, TargetsHeldAsTheServerFindsThem) {
    // The first name has 0 in its size fields and so stands for any size; the second is a bitmap
    // of one size and matches only that.
    const HeldNames held({"-urw-nimbus roman-regular-r-normal--0-0-0-0-p-0-iso8859-1",
                          "-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1"});
    // deep leads to times and times to a held name, so both are held; loop-a and loop-b name each
    // other, and the search must end there with false.
    const std::vector<FontAlias> aliases = {
        {"times", "-urw-nimbus roman-regular-r-normal--0-0-0-0-p-0-iso8859-1", 1},
        {"loop-a", "loop-b", 2},
        {"loop-b", "loop-a", 3},
        {"deep", "times", 4},
    };
    const struct {
        const char* target;
        bool held;
    } cases[] = {
        {"-urw-nimbus roman-regular-r-normal--0-0-0-0-p-0-iso8859-1", true},
        {"-urw-nimbus roman-regular-r-normal--12-120-75-75-p-0-iso8859-1", true},  // scaled
        {"-urw-nimbus roman-regular-r-normal--[12 0 0 12]-0-0-0-p-0-iso8859-1", true},
        {"-urw-nimbus roman-regular-r-normal--*-*-*-*-*-*-iso8859-1", true},
        {"-*-nimbus roman-*-r-*-*-*-*-*-*-p-*-iso8859-?", true},
        {"-*-nimbus roman-*", true},
        {"-urw-nimbus roman-regular-r-normal--0-0-0-0-p-0-iso8859-2", false},
        {"-urw-nimbus roman-bold-r-normal--0-0-0-0-p-0-iso8859-1", false},
        {"-urw-nimbus roman-regular-r-normal--0-0-0-0-m-0-iso8859-1", false},  // spacing is no size
        {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1", true},
        {"-misc-fixed-medium-r-normal--14-130-75-75-c-70-iso8859-1", false},  // a bitmap is not scaled
        {"-urw-nimbus roman-regular-r-normal--0-0-0-0-p-0-iso8859-1-", false},
        {"times", true},    // an alias that leads to a held name
        {"deep", true},     // two deep
        {"loop-a", false},  // a loop leads nowhere
        {"nimbus", false},
    };
    for (const auto& c : cases) EXPECT_EQ(held.holds(c.target, aliases), c.held) << c.target;
}

TEST(FontAliases, IndexNamesAreReadAsFontsDirLines) {
    // The first line is the count and gives no name, whatever its number; c.pfb has no name behind
    // it and is passed over. Upper case in -X-A- is folded.
    const std::vector<std::string> lines = {"3\n", "a.pfb -X-A-medium-r-normal--0-0-0-0-p-0-iso8859-1\n",
                                            "b.pfb\t  -x-b-medium-r-normal--0-0-0-0-p-0-iso8859-1\n", "c.pfb\n"};
    const std::vector<std::string> names = t1xlfd::indexNames([&](const t1xlfd::LineVisitor& line) {
        for (const std::string& text : lines)
            if (!line(text)) return false;
        return true;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"-x-a-medium-r-normal--0-0-0-0-p-0-iso8859-1",
                                               "-x-b-medium-r-normal--0-0-0-0-p-0-iso8859-1"}));
}

}  // namespace
