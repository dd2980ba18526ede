// Entries of an index from named fonts: one per covered encoding, and a name of its own for
// every file where names would be shared.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index/entries.hpp"
#include "font_file.hpp"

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
    std::vector<t1xlfd::Message> messages;
    const std::string index = t1xlfd::assembleIndex(
        {font("a.pfb", "/FamilyName (A) /isFixedPitch true", "A", {0, 2}), font("b.pfb", "/FamilyName (B)", "B", {1})},
        kEncodings, "dir", messages);
    EXPECT_EQ(lines(index), (std::vector<std::string>{"a.pfb --a-medium-r-normal--0-0-0-0-m-0-iso8859-1",
                                                      "a.pfb --a-medium-r-normal--0-0-0-0-m-0-iso10646-1",
                                                      "b.pfb --b-medium-r-normal--0-0-0-0-p-0-iso8859-2"}));
    EXPECT_TRUE(messages.empty());
}

// cm-super's files all call themselves "Computer Modern" without style words.
TEST(Entries, SharedNamesGetAnAddStyleOfTheirOwn) {
    std::vector<t1xlfd::Message> messages;
    const std::string index =
        t1xlfd::assembleIndex({font("sfrm1000.pfb", "/FamilyName (Computer Modern)", "SFRM1000", {0, 2}),
                               font("sfrm1200.pfb", "/FamilyName (Computer Modern)", "SFRM-12*00", {0}),
                               font("x.pfb", "/FamilyName (Computer Modern)", "", {0}),
                               font("y.pfa", "/FamilyName (Computer Modern)", "SFRM1000", {2}),
                               font("y.pfb", "/FamilyName (Computer Modern)", "", {2})},
                              kEncodings, "dir", messages);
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
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].path, "dir/sfrm1000.pfb");
    EXPECT_EQ(messages[0].text.rfind("same XLFD name as sfrm1200.pfb, x.pfb, y.pfa, y.pfb: sfrm1000.pfb keeps", 0), 0u);
}

TEST(Entries, FieldTextIsCleaned) {
    EXPECT_EQ(t1xlfd::asXlfdField("Nimbus-Roman*Bold?,\"x\"\x01\x7f\xe9"), "nimbusromanboldx");
}

}  // namespace
