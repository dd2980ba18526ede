// Entries of an index from named fonts: one per covered encoding, and a name of its own for
// every file where names would be shared.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index/check.hpp"
#include "index/entries.hpp"
#include "index/font_file.hpp"

namespace {

using t1xlfd::NamedFont;

const std::vector<std::string> kEncodings = {"iso8859-1", "iso8859-2", "iso10646-1"};

NamedFont font(const std::string& file, const std::string& header, const std::string& fontName,
               std::vector<std::uint16_t> encodings) {
    const std::string text = "%!\n" + header + " currentfile eexec\n";
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    t1xlfd::XlfdName name;
    EXPECT_FALSE(t1xlfd::nameFontFile(bytes, name));
    return NamedFont{file, t1xlfd::KeptName(name), fontName, std::move(encodings)};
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
    const std::string cm = " -public-computer modern-medium-r-normal-";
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
    EXPECT_EQ(index.size(), 2u * (kFiles + 1));  // each file under its word, the first also plain
    EXPECT_EQ(index[0], "0-sfrm1000.pfb --computer modern-medium-r-normal--0-0-0-0-p-0-iso8859-1");
    EXPECT_EQ(index[1], "0-sfrm1000.pfb --computer modern-medium-r-normal-sfrm0-0-0-0-0-p-0-iso8859-1");
    EXPECT_EQ(index[4], "1-sfrm1000.pfb --computer modern-medium-r-normal-sfrm1000-0-0-0-0-p-0-iso8859-1");
    EXPECT_EQ(index[6], "2-sfrm1000.pfb --computer modern-medium-r-normal-2sfrm1000-0-0-0-0-p-0-iso8859-1");
    std::vector<std::string> names;
    for (const std::string& line : index) names.push_back(line.substr(line.find(' ') + 1));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    EXPECT_EQ(entries.sharedNames().at(0).files.size(), std::size_t(kFiles));
}

// What an explanation of the shared names shows: each group's files, and an entry of the
// plain name that the index really holds, whatever encodings the group's first file has.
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
        {{"uni1.pfb", "uni2.pfb"}, "uni1.pfb --uni-medium-r-normal--0-0-0-0-p-0-iso10646-1"},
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
std::string entry(const std::string& file) { return file + ".pfb -" + file + "-" + file + "-medium-r-normal--0-0-0-0-p-0-iso8859-1"; }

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
        {"a count line later on", "1\n2\n" + a + "\n", "1\n" + a + "\n", "\\ 1 line of the file not shown: no index lines\n"},
        {"an overlong line", "1\n" + a + "\n" + std::string(2000, 'x') + " -" + std::string(13, '-') + "\n",
         "1\n" + a + "\n", "\\ 1 line of the file not shown: no index lines\n"},
        // Control bytes are escaped as in messages, in both kinds of line.
        {"control bytes", "1\nx\033]0;t\a.pfb -a-b-medium-r-normal--0-0-0-0-p-0-iso8859-1\n",
         "1\nb\033[2J.pfb -a-b-medium-r-normal--0-0-0-0-p-0-iso8859-1\n",
         "+b\\033[2J.pfb -a-b-medium-r-normal--0-0-0-0-p-0-iso8859-1\n\\ 1 line of the file not shown: no index lines\n"},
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

TEST(Entries, FieldTextIsCleaned) {
    EXPECT_EQ(t1xlfd::asXlfdField("Nimbus-Roman*Bold?,\"x\"\x01\x7f\xe9"), "nimbusromanboldx");
}

}  // namespace
