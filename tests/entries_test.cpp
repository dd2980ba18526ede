// Check.DifferenceInTheIndexesOrder is in-process; the Check tests that run t1xlfd-scale --check are in check_test.cpp.
// Entries of an index from named fonts: one per covered encoding, and a name of its own for
// every file where names would be shared.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index_check.hpp"
#include "entries.hpp"
#include "font_file.hpp"
#include "plain_name.hpp"

namespace {

using t1xlfd::NamedFont;

const std::vector<std::string> kEncodings = {"iso8859-1", "iso8859-2", "iso10646-1"};

NamedFont font(const std::string& file, const std::string& header, const std::string& fontName,
               std::vector<std::uint16_t> encodings) {
    const std::string text = "%!\n" + header + " currentfile eexec\n";
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    t1xlfd::XlfdName name;
    EXPECT_FALSE(t1xlfd::nameFontFile(bytes, name));
    return NamedFont{file, t1xlfd::KeptName(name), fontName, std::move(encodings), {}};
}

// The entry lines of an index text, after checking its count line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string count;
    std::getline(in, count);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    EXPECT_EQ(count, std::to_string(out.size()));
    return out;
}

TEST(Entries, OnePerCoveredEncodingInFileOrder) {
    const std::string index = t1xlfd::assembleIndex(
        {font("a.pfb", "/FamilyName (A) /isFixedPitch true", "A", {0, 2}), font("b.pfb", "/FamilyName (B)", "B", {1})},
        kEncodings);
    EXPECT_EQ(lines(index), (std::vector<std::string>{"a.pfb --a-medium-r-normal--0-0-0-0-m-0-iso8859-1",
                                                      "a.pfb --a-medium-r-normal--0-0-0-0-m-0-iso10646-1",
                                                      "b.pfb --b-medium-r-normal--0-0-0-0-p-0-iso8859-2"}));
}

// cm-super's files all call themselves "Computer Modern" without style words.
TEST(Entries, SharedNamesGetAnAddStyleOfTheirOwn) {
    const std::string index =
        t1xlfd::assembleIndex({font("sfrm1000.pfb", "/FamilyName (Computer Modern)", "SFRM1000", {0, 2}),
                               font("sfrm1200.pfb", "/FamilyName (Computer Modern)", "SFRM-12*00", {0}),
                               font("x.pfb", "/FamilyName (Computer Modern)", "", {0}),
                               font("y.pfa", "/FamilyName (Computer Modern)", "SFRM1000", {2}),
                               font("y.pfb", "/FamilyName (Computer Modern)", "", {2})},
                              kEncodings);
    EXPECT_EQ(lines(index), (std::vector<std::string>{
                                "sfrm1000.pfb --computer modern-medium-r-normal--0-0-0-0-p-0-iso8859-1",
                                "sfrm1000.pfb --computer modern-medium-r-normal-sfrm1000-0-0-0-0-p-0-iso8859-1",
                                "sfrm1000.pfb --computer modern-medium-r-normal--0-0-0-0-p-0-iso10646-1",
                                "sfrm1000.pfb --computer modern-medium-r-normal-sfrm1000-0-0-0-0-p-0-iso10646-1",
                                "sfrm1200.pfb --computer modern-medium-r-normal-sfrm1200-0-0-0-0-p-0-iso8859-1",
                                "x.pfb --computer modern-medium-r-normal-x-0-0-0-0-p-0-iso8859-1",
                                "y.pfa --computer modern-medium-r-normal-y-0-0-0-0-p-0-iso10646-1",
                                "y.pfb --computer modern-medium-r-normal-y.pfb-0-0-0-0-p-0-iso10646-1",
                            }));
}

// Thousands of files of one name, most of them with a /FontName taken before (a folder of
// copies): every line is still its own, and the text of the fonts outgrows many blocks.
TEST(Entries, ThousandsOfFilesOfOneNameEachGetANameOfTheirOwn) {
    const std::vector<std::string> encodings = {"iso8859-1", "iso8859-2"};
    const NamedFont model = font("a.pfb", "/FamilyName (Computer Modern)", "", {0, 1});
    t1xlfd::IndexEntries entries(encodings.size());
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i) {
        NamedFont copy = model;
        copy.file = std::to_string(i) + "-sfrm1000.pfb";
        copy.fontName = i % 10 == 0 ? "SFRM" + std::to_string(i) : "SFRM1000";
        entries.add(copy);
    }
    entries.finish(encodings);
    std::vector<std::string> index = lines(entries.text());
    // Each file under its word; the first of 10 pt (SFRM0 says 0 pt) also plain.
    EXPECT_EQ(index.size(), 2u * (kFiles + 1));
    EXPECT_EQ(index[0], "0-sfrm1000.pfb --computer modern-medium-r-normal-sfrm0-0-0-0-0-p-0-iso8859-1");
    EXPECT_EQ(index[2], "1-sfrm1000.pfb --computer modern-medium-r-normal--0-0-0-0-p-0-iso8859-1");
    EXPECT_EQ(index[3], "1-sfrm1000.pfb --computer modern-medium-r-normal-sfrm1000-0-0-0-0-p-0-iso8859-1");
    EXPECT_EQ(index[6], "2-sfrm1000.pfb --computer modern-medium-r-normal-2sfrm1000-0-0-0-0-p-0-iso8859-1");
    std::vector<std::string> names;
    for (const std::string& line : index) names.push_back(line.substr(line.find(' ') + 1));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    EXPECT_EQ(entries.sharedNames().at(0).files.size(), std::size_t(kFiles));
}

// What an explanation of the shared names shows: each group's files, and an entry of the
// plain name that the index really holds, whatever encodings the group's first file or its
// most ordinary file has (uni2.pfb, whose stem says 2 pt, is nearer 10 pt than uni1.pfb).
TEST(Entries, SharedNamesNameAnEntryOfTheIndex) {
    const std::vector<std::string> encodings = {"iso8859-1", "adobe-fontspecific", "iso10646-1"};
    const std::string cjk = "/FamilyName (Ming)";
    const std::string latin = "/FamilyName (Latin)";
    t1xlfd::IndexEntries entries(encodings.size());
    entries.add(font("a.pfb", latin, "", {0}));
    entries.add(font("ming1.pfb", cjk, "Ming-One", {1, 2}));
    entries.add(font("ming2.pfb", cjk, "Ming-Two", {2}));
    entries.add(font("ming3.pfb", cjk, "Ming-Three", {1}));
    entries.add(font("uni1.pfb", "/FamilyName (Uni)", "", {2}));
    entries.add(font("uni2.pfb", "/FamilyName (Uni)", "", {0, 2}));
    entries.add(font("z.pfb", latin, "", {0}));
    entries.finish(encodings);

    const std::vector<t1xlfd::SharedName> sharedNames = entries.sharedNames();
    ASSERT_EQ(sharedNames.size(), 3u);
    const std::vector<std::pair<std::vector<std::string>, std::string>> expected = {
        {{"a.pfb", "z.pfb"}, "a.pfb --latin-medium-r-normal--0-0-0-0-p-0-iso8859-1"},
        {{"ming1.pfb", "ming2.pfb", "ming3.pfb"}, "ming1.pfb --ming-medium-r-normal--0-0-0-0-p-0-adobe-fontspecific"},
        {{"uni1.pfb", "uni2.pfb"}, "uni2.pfb --uni-medium-r-normal--0-0-0-0-p-0-iso8859-1"},
    };
    const std::vector<std::string> index = lines(entries.text());
    for (std::size_t g = 0; g < expected.size(); ++g) {
        const t1xlfd::SharedName& shared = sharedNames[g];
        EXPECT_EQ(shared.files, expected[g].first) << g;
        EXPECT_EQ(shared.entry, expected[g].second) << g;
        EXPECT_NE(std::find(index.begin(), index.end(), shared.entry), index.end()) << shared.entry;
    }
    EXPECT_EQ(sharedNames[1].words, (std::vector<std::string>{"mingone", "mingtwo", "mingthree"}));
}

// Index lines of one font each, as a fonts.scale holds them.
std::string entry(const std::string& file) {
    return file + ".pfb -" + file + "-" + file + "-medium-r-normal--0-0-0-0-p-0-iso8859-1";
}

TEST(Check, DifferenceInTheIndexesOrder) {
    struct Case {
        const char* name;
        std::string written, wanted, difference;
    };
    const std::string a = entry("a"), b = entry("b"), c = entry("c"), q = entry("q"), z = entry("z");
    const std::vector<Case> cases = {
        {"same", "2\n" + a + "\n" + b + "\n", "2\n" + a + "\n" + b + "\n", ""},
        {"nothing written", "", "1\n" + a + "\n", "+1\n+" + a + "\n"},
        {"a line changed", "2\n" + a + "\n" + b + "\n", "2\n" + z + "\n" + b + "\n", "-" + a + "\n+" + z + "\n"},
        {"lines swapped", "3\n" + a + "\n" + b + "\n" + c + "\n", "3\n" + b + "\n" + a + "\n" + c + "\n",
         "-" + a + "\n+" + a + "\n"},
        {"a line twice", "2\n" + a + "\n" + a + "\n", "1\n" + a + "\n", "-2\n-" + a + "\n+1\n"},
        {"no last newline", "1\n" + a, "1\n" + a + "\n", "-" + a + "\n+" + a + "\n"},
        {"all new", "1\n" + q + "\n", "2\n" + a + "\n" + b + "\n", "-1\n-" + q + "\n+2\n+" + a + "\n+" + b + "\n"},
        // What is no index line is counted, not shown: the file may be anything a link leads to.
        {"not index lines", "1\n" + a + "\nroot:x:0:0\nsecret words\n", "1\n" + a + "\n",
         "\\ 2 lines of the file not shown: no index lines\n"},
        {"no count line", "root:x:0:0\n" + a + "\n", "1\n" + a + "\n",
         "+1\n\\ 1 line of the file not shown: no index lines\n"},
        {"a count line later on", "1\n2\n" + a + "\n", "1\n" + a + "\n",
         "\\ 1 line of the file not shown: no index lines\n"},
        {"an overlong line", "1\n" + a + "\n" + std::string(2000, 'x') + " -" + std::string(13, '-') + "\n",
         "1\n" + a + "\n", "\\ 1 line of the file not shown: no index lines\n"},
        // Control bytes are escaped as in messages, in both kinds of line.
        {"control bytes", "1\nx\033]0;t\a.pfb -a-b-medium-r-normal--0-0-0-0-p-0-iso8859-1\n",
         "1\nb\033[2J.pfb -a-b-medium-r-normal--0-0-0-0-p-0-iso8859-1\n",
         "+b\\033[2J.pfb -a-b-medium-r-normal--0-0-0-0-p-0-iso8859-1\n\\ 1 line of the file not shown: no index "
         "lines\n"},
        {"far larger", "1\n" + a + "\n" + std::string(200000, '\n'), "1\n" + a + "\n",
         "\\ " + std::to_string(a.size() + 200003) + " bytes, more than twice the " + std::to_string(a.size() + 3) +
             " bytes that would be written: not compared line by line\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(t1xlfd::indexDifference(c.written, c.wanted), c.difference) << c.name;
}

// The plain name under an encoding goes to the first file of the name that is listed under
// that encoding, not to the first file of the name: a.pfb lacks iso8859-1, so b.pfb has the
// plain iso8859-1 name, and a.pfb the plain iso10646-1 one.
TEST(Entries, ThePlainNameGoesToTheFirstFileListedUnderThatEncoding) {
    const std::string index = t1xlfd::assembleIndex(
        {font("a.pfb", "/FamilyName (Same)", "SameA", {2}), font("b.pfb", "/FamilyName (Same)", "SameB", {0, 2})},
        kEncodings);
    EXPECT_EQ(lines(index), (std::vector<std::string>{"a.pfb --same-medium-r-normal--0-0-0-0-p-0-iso10646-1",
                                                      "a.pfb --same-medium-r-normal-samea-0-0-0-0-p-0-iso10646-1",
                                                      "b.pfb --same-medium-r-normal--0-0-0-0-p-0-iso8859-1",
                                                      "b.pfb --same-medium-r-normal-sameb-0-0-0-0-p-0-iso8859-1",
                                                      "b.pfb --same-medium-r-normal-sameb-0-0-0-0-p-0-iso10646-1"}));
}

// cm-super's files of "--computer modern-medium-r-normal--0-0-0-0-p-0", in file order: the
// plain name goes to the Roman of 10 pt, not to the first file, a Dunhill of 5 pt, nor to
// the SliTeX font whose glyphs draw nothing, which alone is listed under iso8859-2 and so
// has the plain name there only.
TEST(Entries, ThePlainNameGoesToTheMostOrdinaryFile) {
    const std::string cm = "/FamilyName (Computer Modern) /FullName ";
    const std::string index =
        t1xlfd::assembleIndex({font("isfl8.pfb", cm + "(Computer Modern SliTeX Quotation Invisible)", "ISFL8", {0, 1}),
                               font("sfdh0500.pfb", cm + "(Computer Modern Dunhill Roman)", "SFDH0500", {0}),
                               font("sfrm0500.pfb", cm + "(Computer Modern Roman)", "SFRM0500", {0}),
                               font("sfrm1000.pfb", cm + "(Computer Modern Roman)", "SFRM1000", {0}),
                               font("sfrm1200.pfb", cm + "(Computer Modern Roman)", "SFRM1200", {0})},
                              kEncodings);
    std::vector<std::string> plain;
    for (const std::string& line : lines(index))
        if (line.find("-normal--") != std::string::npos) plain.push_back(line);
    EXPECT_EQ(plain,
              (std::vector<std::string>{"isfl8.pfb --computer modern-medium-r-normal--0-0-0-0-p-0-iso8859-2",
                                        "sfrm1000.pfb --computer modern-medium-r-normal--0-0-0-0-p-0-iso8859-1"}));
}

struct RankCase {
    const char* name;
    const char* xlfd;  // as t1xlfd gives it
    const char* fullName;
    const char* fontName;
    const char* file;
    unsigned words, letters, size;
};

// What each file's header adds to its name, and the design size its names carry.
TEST(PlainName, RankCountsTheWordsTheNameDoesNotSay) {
    const std::string cm = "--computer modern-medium-r-normal--0-0-0-0-p-0-iso8859-1";
    const std::string bold = "--computer modern-bold-o-extended--0-0-0-0-p-0-iso8859-1";
    const RankCase cases[] = {
        {"family and slant said", cm.c_str(), "computer modern roman", "SFRM1000", "sfrm1000.pfb", 0, 0, 1000},
        {"a word more", cm.c_str(), "computer modern dunhill roman", "SFDH0500", "sfdh0500.pfb", 1, 7, 500},
        {"the weight said", cm.c_str(), "computer modern fibonacci medium", "SFFB1000", "x.pfb", 1, 9, 1000},
        {"words the vocabulary turns into the fields", bold.c_str(), "computer modern bold extended slanted",
         "SFBL1095", "sfbl1095.pfb", 0, 0, 1095},
        {"upright and regular say the slant", cm.c_str(), "upright regular normal", "", "z.pfb", 0, 0,
         t1xlfd::kNoDesignSize},
        {"full name is the font name", cm.c_str(), "cmr10", "CMR10", "cmr10.pfb", 1, 5, 1000},
        {"no full name", cm.c_str(), "", "", "plain.pfb", 0, 0, t1xlfd::kNoDesignSize},
        {"size before the hyphen", cm.c_str(), "", "LMRoman10-Regular", "lmr10.pfb", 0, 0, 1000},
        {"size of the file name", cm.c_str(), "", "", "cmr7.pfb", 0, 0, 700},
        {"three digits are no size", cm.c_str(), "", "C059-Roman", "C059-Roman.t1", 0, 0, t1xlfd::kNoDesignSize},
        {"five digits are no size", cm.c_str(), "", "D050000L", "d050000l.pfb", 0, 0, t1xlfd::kNoDesignSize},
        {"doubled spaces", cm.c_str(), " computer  modern  quotation ", "", "q.pfb", 1, 9, t1xlfd::kNoDesignSize},
    };
    for (const RankCase& c : cases) {
        const std::string_view xlfd = c.xlfd;
        std::size_t addStyleAt = 0;  // at the sixth '-'
        for (int dash = 0; dash < 6; ++dash) addStyleAt = xlfd.find('-', dash == 0 ? 0 : addStyleAt + 1);
        const t1xlfd::PlainNameRank rank = t1xlfd::plainNameRank(xlfd, addStyleAt, c.fullName, c.fontName, c.file);
        EXPECT_EQ(unsigned{rank.addedWords}, c.words) << c.name;
        EXPECT_EQ(unsigned{rank.addedLetters}, c.letters) << c.name;
        EXPECT_EQ(rank.designSize, c.size) << c.name;
    }
}

// Fewer added words first, then the design size nearest 10 pt (none after any), then fewer
// letters; the reason names the first step that tells the two apart.
TEST(PlainName, MoreOrdinaryAndWhy) {
    using t1xlfd::PlainNameRank;
    const std::uint16_t none = t1xlfd::kNoDesignSize;
    struct Case {
        PlainNameRank a, b;
        bool aFirst, bFirst;
        const char* reason;  // a's, against b
    };
    const Case cases[] = {
        {{0, 0, 500}, {1, 5, 1000}, true, false, "its /FullName adds the fewest words to the name (none)"},
        {{1, 9, 1095},
         {1, 5, 900},
         true,
         false,
         "of the files whose /FullName adds as few words (1), its design size (10.95 pt) is the nearest to 10 pt"},
        {{1, 9, 1728},
         {1, 5, none},
         true,
         false,
         "of the files whose /FullName adds as few words (1), its design size (17.28 pt) is the nearest to 10 pt"},
        {{1, 5, 1000},
         {1, 7, 1000},
         true,
         false,
         "of the files whose /FullName adds as few words (1) and whose design size is as near 10 pt (10 pt), its "
         "words are the shortest (5 letters)"},
        {{1, 5, 1200},
         {1, 5, 800},
         false,
         false,
         "of the files alike in the words their /FullName adds (1, 5 letters) and in design size (12 pt), its file "
         "name sorts first"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t1xlfd::moreOrdinary(c.a, c.b), c.aFirst) << c.reason;
        EXPECT_EQ(t1xlfd::moreOrdinary(c.b, c.a), c.bFirst) << c.reason;
        EXPECT_EQ(t1xlfd::plainNameReason(c.a, c.b), c.reason);
    }
}

TEST(Entries, FieldTextIsCleaned) {
    EXPECT_EQ(t1xlfd::asXlfdField("Nimbus-Roman*Bold?,\"x\"\x01\x7f\xe9"), "nimbusromanboldx");
}

}  // namespace

namespace {

// How many lines list name.
long entriesNaming(const std::vector<std::string>& listed, const std::string& name) {
    return std::count_if(listed.begin(), listed.end(),
                         [&](const std::string& line) { return line.ends_with(" " + name); });
}

NamedFont withExtras(NamedFont font, const std::vector<std::string>& names) {
    for (const std::string& name : names) font.extraNames.push_back(t1xlfd::extraName(name, "because"));
    return font;
}

}  // namespace

// Extra names beside the header names: each after its font's header lines, once per
// encoding; not again where it is a file's header name under that encoding (c.pfb's extra
// name is b.pfb's header name, which b.pfb lists under iso8859-1 only); where several files
// have it, the most ordinary lists it (Regular adds no word, so d.pfb rather than a.pfb,
// whose /FullName adds "black"); a font's own header name, a repeat and a name of the wrong
// form are passed over.
TEST(Entries, ExtraNamesBesideTheHeaderNames) {
    const std::string medium = "-x-same-medium-r-normal--0-0-0-0-p-0-iso8859-1";
    const std::string other = "--other-medium-r-normal--0-0-0-0-p-0-iso8859-1";
    t1xlfd::IndexEntries entries(kEncodings.size());
    entries.add(withExtras(
        font("a.pfb", "/FamilyName (A) /FullName (Same Black)", "Same-Black", {0, 2}),
        {medium, "--a-medium-r-normal--0-0-0-0-p-0-iso8859-1", "-x-SAME-medium-r-normal--0-0-0-0-p-0-iso8859-1",
         "-x-bad-medium-r-normal-0-0-0-0-p-0-iso8859-1", "-x-bad-medium-r-normal--0-0-0-0-p-0-iso8859-2"}));
    entries.add(font("b.pfb", "/FamilyName (Other)", "Other", {0}));
    entries.add(withExtras(font("c.pfb", "/FamilyName (C)", "C", {0, 2}), {other}));
    entries.add(withExtras(font("d.pfb", "/FamilyName (D) /FullName (Same Regular)", "Same-Regular", {0}), {medium}));
    entries.finish(kEncodings);
    EXPECT_EQ(lines(entries.text()), (std::vector<std::string>{
                                         "a.pfb --a-medium-r-normal--0-0-0-0-p-0-iso8859-1",
                                         "a.pfb --a-medium-r-normal--0-0-0-0-p-0-iso10646-1",
                                         "a.pfb -x-same-medium-r-normal--0-0-0-0-p-0-iso10646-1",
                                         "b.pfb --other-medium-r-normal--0-0-0-0-p-0-iso8859-1",
                                         "c.pfb --c-medium-r-normal--0-0-0-0-p-0-iso8859-1",
                                         "c.pfb --c-medium-r-normal--0-0-0-0-p-0-iso10646-1",
                                         "c.pfb --other-medium-r-normal--0-0-0-0-p-0-iso10646-1",
                                         "d.pfb --d-medium-r-normal--0-0-0-0-p-0-iso8859-1",
                                         "d.pfb -x-same-medium-r-normal--0-0-0-0-p-0-iso8859-1",
                                     }));
    EXPECT_EQ(entries.extraEntries(), 3u);
    EXPECT_EQ(entries.textSize(), entries.text().size());

    const std::vector<t1xlfd::ExtraNameOutcome> a = entries.extraNamesOf(0);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].xlfd, "-x-same-medium-r-normal--0-0-0-0-p-0-iso8859-1");
    EXPECT_EQ(a[0].why, "because");
    EXPECT_EQ(a[0].listedUnder, (std::vector<std::uint16_t>{2}));
    EXPECT_EQ(a[0].heldBy, "d.pfb");
    EXPECT_EQ(a[0].heldReason, "its /FullName adds the fewest words to the name (none)");
    const std::vector<t1xlfd::ExtraNameOutcome> c = entries.extraNamesOf(2);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].heldBy, "b.pfb");
    EXPECT_EQ(c[0].heldReason, "it is the header name of that file");
    EXPECT_TRUE(entries.extraNamesOf(1).empty());
}

// The files of one extra name ranked by how near each is, before the plain-name rule (which
// would pick a.pfb, first in file order, among these equally ordinary files): a measured
// name before one that is not (a usual name), the smaller sum, then the smaller maximum; a
// name the font has twice keeps the nearer of its measures.
TEST(Entries, TheNearestFileKeepsAnExtraName) {
    using t1xlfd::NameNearness;
    constexpr NameNearness kUnmeasured{};
    struct Case {
        const char* label;
        std::vector<NameNearness> a;  // the measures of the name in a.pfb's list
        NameNearness b;
        const char* holder;
    };
    const Case cases[] = {
        {"equally near: the plain-name rule", {{10, 2}}, {10, 2}, "a.pfb"},
        {"neither measured: the plain-name rule", {kUnmeasured}, kUnmeasured, "a.pfb"},
        {"the smaller sum", {{11, 1}}, {10, 9}, "b.pfb"},
        {"as large a sum, the smaller maximum", {{10, 3}}, {10, 2}, "b.pfb"},
        {"measured before not measured", {kUnmeasured}, {200, 40}, "b.pfb"},
        {"the nearer of a font's two measures", {kUnmeasured, {0, 0}}, {1, 1}, "a.pfb"},
    };
    const std::string times = "-adobe-times-medium-r-normal--0-0-0-0-p-0-iso8859-1";
    for (const Case& c : cases) {
        NamedFont a = font("a.pfb", "/FamilyName (A) /FullName (A)", "A", {0});
        for (const NameNearness& nearness : c.a) {
            a.extraNames.push_back(t1xlfd::extraName(times, "because"));
            a.extraNames.back().nearness = nearness;
        }
        NamedFont b = font("b.pfb", "/FamilyName (B) /FullName (B)", "B", {0});
        b.extraNames.push_back(t1xlfd::extraName(times, "because"));
        b.extraNames.back().nearness = c.b;
        const std::vector<std::string> listed = lines(t1xlfd::assembleIndex({a, b}, kEncodings));
        EXPECT_EQ(std::count(listed.begin(), listed.end(), std::string(c.holder) + " " + times), 1) << c.label;
        EXPECT_EQ(entriesNaming(listed, times), 1) << c.label;
    }
}

// Which file of a shared name keeps the plain name, with the usual rules and with the
// header rules alone (today's index), in groups of real fonts: the words of the regular
// weight add nothing, "Medium" does, a missing /FullName gives way to the /FontName's
// words, and the design size is read at the very end of the /FontName too.
TEST(Entries, ThePlainNameGoesToTheRegularFace) {
    struct File {
        const char* file;
        const char* header;
        const char* fontName;
    };
    struct Group {
        const char* from;
        std::vector<File> files;
        const char* usual;   // the file with the plain name under the usual rules
        const char* header;  // and under the header rules
    };
    const std::vector<Group> groups = {
        {"texlive-fonts-extra's Source Code Pro: no /Weight, no /FullName",
         {{"SourceCodePro-Black.pfb", "/FamilyName (Source Code Pro)", "SourceCodePro-Black"},
          {"SourceCodePro-Medium.pfb", "/FamilyName (Source Code Pro)", "SourceCodePro-Medium"},
          {"SourceCodePro-Regular.pfb", "/FamilyName (Source Code Pro)", "SourceCodePro-Regular"}},
         "SourceCodePro-Regular.pfb",
         "SourceCodePro-Black.pfb"},
        {"Inter: a Medium with /Weight, a Regular without",
         {{"Inter-Medium.pfb", "/FamilyName (Inter) /FullName (Inter Medium) /Weight (Medium)", "Inter-Medium"},
          {"Inter-Regular.pfb", "/FamilyName (Inter) /FullName (Inter Regular)", "Inter-Regular"}},
         "Inter-Regular.pfb",
         "Inter-Medium.pfb"},
        {"Fira Sans: a Book, lighter, and a Regular, both /Weight (Regular)",
         {{"FiraSans-Book.pfb", "/FullName (Fira Sans Book) /Weight (Regular)", "FiraSans-Book"},
          {"FiraSans-Regular.pfb", "/FullName (Fira Sans Regular) /Weight (Regular)", "FiraSans-Regular"}},
         "FiraSans-Regular.pfb",
         "FiraSans-Regular.pfb"},
        {"MnSymbol: the design size at the end",
         {{"MnSymbol-Bold10.pfb", "/FamilyName (MnSymbol) /FullName (MnSymbol-Bold10) /Weight (Bold)",
           "MnSymbol-Bold10"},
          {"MnSymbol-Bold5.pfb", "/FamilyName (MnSymbol) /FullName (MnSymbol-Bold5) /Weight (Bold)", "MnSymbol-Bold5"}},
         "MnSymbol-Bold10.pfb",
         "MnSymbol-Bold5.pfb"},
        {"MathDesign: the design size after the encoding",
         {{"md-usr7t.pfb", "/FamilyName (MathDesign-US) /FullName (MathDesign US Regular OT1 10) /Weight (Regular)",
           "MathDesign-US-Regular-OT1-10"},
          {"md-usr7t5.pfb", "/FamilyName (MathDesign-US) /FullName (MathDesign US Regular OT1 5) /Weight (Regular)",
           "MathDesign-US-Regular-OT1-5"}},
         "md-usr7t.pfb",
         "md-usr7t5.pfb"},
        {"ipaex-type1: hexadecimal endings are no design size",
         {{"ipxg-r-t1.pfb", "/FamilyName (IGFCTT1) /FullName (IGFCTT1-t1) /Weight (Regular)", "IGFCTT1-t1"},
          {"ipxg-r-uf9.pfb", "/FamilyName (IGFCTT1) /FullName (IGFCTT1-uf9) /Weight (Regular)", "IGFCTT1-uf9"}},
         "ipxg-r-t1.pfb",
         "ipxg-r-t1.pfb"},
    };
    for (const Group& group : groups) {
        std::vector<NamedFont> fonts;
        for (const File& f : group.files) fonts.push_back(font(f.file, f.header, f.fontName, {0}));
        for (const auto& [rules, holder] :
             {std::pair{t1xlfd::RankRules::Usual, group.usual}, std::pair{t1xlfd::RankRules::Header, group.header}}) {
            t1xlfd::IndexEntries entries(fonts, {"iso8859-1"}, rules);
            const std::vector<t1xlfd::SharedName> shared = entries.sharedNames();
            ASSERT_EQ(shared.size(), 1u) << group.from;
            const std::string& entry = shared[0].entry;
            EXPECT_EQ(entry.substr(0, entry.find(' ')), holder) << group.from;
        }
    }
}
