// The usual names: a font's header keys in, the name in X's usual vocabulary out, each row
// from a real font of Debian's packages (its file and package in the comment), written as
// that font writes its keys.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "font_file.hpp"
#include "font_program.hpp"
#include "type1_builder.hpp"
#include "usual_name.hpp"

namespace {

// A header key and its value as the font writes it; a null value leaves the key out.
struct Header {
    const char* fontName;
    const char* familyName;
    const char* fullName;
    const char* weight;
    const char* italicAngle;
    const char* notice = nullptr;
    const char* fixedPitch = "false";
};

std::string cleartextOf(const Header& h) {
    std::string t = "%!PS-AdobeFont-1.0: " + std::string(h.fontName) + " 001.000\n11 dict begin\n";
    t += "/FontInfo 8 dict dup begin\n";
    const auto string = [&](const char* key, const char* value) {
        if (value != nullptr) t += std::string("/") + key + " (" + value + ") readonly def\n";
    };
    string("Notice", h.notice);
    string("FullName", h.fullName);
    string("FamilyName", h.familyName);
    string("Weight", h.weight);
    t += std::string("/ItalicAngle ") + h.italicAngle + " def\n/isFixedPitch " + h.fixedPitch + " def\n";
    t += "end readonly def\n/FontName /" + std::string(h.fontName) + " def\n";
    t += "/PaintType 0 def\n/FontType 1 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n";
    t += "/Encoding StandardEncoding def\n/FontBBox {0 0 500 700} readonly def\ncurrentdict end\n";
    t += "currentfile eexec\n";
    return t;
}

struct Named {
    std::string header;  // as t1xlfd names the font
    std::string usual;   // "" where the usual name is the header name
    std::string why;
};

// The font built whole and read as the index reads it: its header name, then its usual name.
Named named(const Header& h) {
    t1xlfd::testing::Type1Recipe recipe;
    recipe.cleartextOverride = cleartextOf(h);
    const std::vector<unsigned char> bytes = t1xlfd::testing::buildFont(recipe);
    t1xlfd::XlfdName header;
    EXPECT_FALSE(t1xlfd::nameFontFile(bytes, header));
    t1xlfd::FontProgram program{};
    EXPECT_FALSE(t1xlfd::readFontProgram(bytes, {nullptr, nullptr, nullptr}, program));
    const t1xlfd::UsualName usual = t1xlfd::usualName(t1xlfd::readHeaderValues(program.cleartext), header);
    Named out{std::string(header.text, header.length), "", t1xlfd::describeUsualName(usual, header)};
    if (t1xlfd::differsFromHeader(usual, header)) out.usual = std::string(usual.xlfd());
    return out;
}

const char* const kBitstream = "Copyright \\050c\\051 2003 by Bitstream, Inc. All Rights Reserved.";

struct Row {
    Header in;
    const char* header;  // t1xlfd's name, which stays
    const char* usual;   // "": the same
};

TEST(UsualNames, FromTheHeadersOfRealFonts) {
    const Row rows[] = {
        // DejaVuSansMono.pfb (texlive-fonts-extra): Book, and "Sans" taken for a set width.
        {{"DejaVuSansMono", "DejaVu Sans Mono", "DejaVu Sans Mono", "Book", "0", kBitstream, "true"},
         "-bitstream-dejavu sans mono-book-r-sans--0-0-0-0-m-0-iso8859-1",
         "-bitstream-dejavu sans mono-medium-r-normal--0-0-0-0-m-0-iso8859-1"},
        // DejaVuSansCondensed-Bold.pfb: "Sans" after "Condensed" hides the set width.
        {{"DejaVuSansCondensed-Bold", "DejaVu Sans Condensed", "DejaVu Sans Condensed Bold", "Bold", "0", kBitstream},
         "-bitstream-dejavu sans condensed-bold-r-sans--0-0-0-0-p-0-iso8859-1",
         "-bitstream-dejavu sans condensed-bold-r-condensed--0-0-0-0-p-0-iso8859-1"},
        // IBMPlexSansCond-Bold.pfb: "Cond", abridged.
        {{"IBMPlexSansCond-Bold", "IBM Plex Sans Condensed", "IBM Plex Sans Cond Bold", "Bold", "0"},
         "--ibm plex sans condensed-bold-r-sans--0-0-0-0-p-0-iso8859-1",
         "--ibm plex sans condensed-bold-r-condensed--0-0-0-0-p-0-iso8859-1"},
        // NimbusSansNarrow-Bold.pfb (fonts-urw-base35): the header rules get this one right.
        {{"NimbusSansNarrow-Bold", "Nimbus Sans Narrow", "Nimbus Sans Narrow Bold", "Bold", "0.0", "(URW)++"},
         "-urw-nimbus sans narrow-bold-r-narrow--0-0-0-0-p-0-iso8859-1",
         ""},
        // cmr10.pfb (cm-super's neighbours, texlive-fonts-recommended): already usual.
        {{"CMR10", "Computer Modern", "CMR10", "Medium", "0"},
         "--computer modern-medium-r-normal--0-0-0-0-p-0-iso8859-1",
         ""},
        // FiraMono-BoldOblique.pfb: "BoldOblique" run together, the angle 0.
        {{"FiraMono-BoldOblique", "Fira Mono", "Fira Mono BoldOblique", "Bold", "0", nullptr, "true"},
         "--fira mono-bold-r-normal--0-0-0-0-m-0-iso8859-1",
         "--fira mono-bold-o-normal--0-0-0-0-m-0-iso8859-1"},
        // LinLibertineMTBO.pfb: the same in a monospaced Libertine.
        {{"LinLibertineMTBO", "Linux Libertine Mono T", "Linux Libertine Mono T BoldOblique", "Bold", "0", nullptr,
          "true"},
         "--linux libertine mono t-bold-r-normal--0-0-0-0-m-0-iso8859-1",
         "--linux libertine mono t-bold-o-normal--0-0-0-0-m-0-iso8859-1"},
        // mlmro8.pfb (MLModern): "Regular" in /FullName, yet slanted by 9.5 degrees.
        {{"MLMRomanSlant8-Regular", "MLMRomanSlant8", "MLMRomanSlant8-Regular", "Normal", "-9.4626"},
         "--mlmromanslant8-medium-r-normal--0-0-0-0-p-0-iso8859-1",
         "--mlmromanslant8-medium-i-normal--0-0-0-0-p-0-iso8859-1"},
        // AmiciLogoSlant.pfb: the slant in /Weight, the angle 0.
        {{"AmiciLogoOblique", "LukasSvatba", "Lukas Svatba", "Oblique", "0"},
         "--lukassvatba-oblique-r-normal--0-0-0-0-p-0-iso8859-1",
         "--lukassvatba-medium-o-normal--0-0-0-0-p-0-iso8859-1"},
        // AmiciLogoBoldRslant.pfb: a reverse oblique.
        {{"AmiciLogoBoldReverseOblique", "LukasSvatba", "Lukas Svatba", "BoldReverseOblique", "0"},
         "--lukassvatba-boldreverseoblique-r-normal--0-0-0-0-p-0-iso8859-1",
         "--lukassvatba-bold-ro-normal--0-0-0-0-p-0-iso8859-1"},
        // STIXGeneral-BoldItalic.pfb: the slant in /Weight, the angle agreeing.
        {{"STIXGeneral-BoldItalic", "STIXGeneral", "STIXGeneral-BoldItalic", "BoldItalic", "-16.33"},
         "--stixgeneral-bolditalic-i-normal--0-0-0-0-p-0-iso8859-1",
         "--stixgeneral-bold-i-normal--0-0-0-0-p-0-iso8859-1"},
        // Inter-ExtraLight.pfb, Inter-SemiBold.pfb: weights spelt with a hyphen.
        {{"Inter-ExtraLight", "Inter", "Inter Extra Light", "Extra-light", "0"},
         "--inter-extra light-r-normal--0-0-0-0-p-0-iso8859-1",
         "--inter-extralight-r-normal--0-0-0-0-p-0-iso8859-1"},
        {{"Inter-SemiBold", "Inter", "Inter Semi Bold", "Semi-bold", "0"},
         "--inter-semi bold-r-normal--0-0-0-0-p-0-iso8859-1",
         "--inter-demibold-r-normal--0-0-0-0-p-0-iso8859-1"},
        // Chivo-Black.pfb: no /Weight; /FullName says Black.
        {{"Chivo-Black", "Chivo", "Chivo Black", nullptr, "0"},
         "--chivo-medium-r-normal--0-0-0-0-p-0-iso8859-1",
         "--chivo-black-r-normal--0-0-0-0-p-0-iso8859-1"},
        // SourceCodePro-Black.pfb, SourceCodePro-It.pfb: neither /Weight nor /FullName.
        {{"SourceCodePro-Black", "Source Code Pro", nullptr, nullptr, "0", "Source is a trademark of Adobe", "true"},
         "-adobe-source code pro-medium-r-normal--0-0-0-0-m-0-iso8859-1",
         "-adobe-source code pro-black-r-normal--0-0-0-0-m-0-iso8859-1"},
        {{"SourceCodePro-It", "Source Code Pro", nullptr, nullptr, "-11", "Source is a trademark of Adobe", "true"},
         "-adobe-source code pro-medium-i-normal--0-0-0-0-m-0-iso8859-1",
         ""},
        // Frm-Bold.pfb: /Weight (Book) for a bold face.
        {{"Frm-Bold", "Frm", "Frm Bold", "Book", "0"},
         "--frm-book-r-normal--0-0-0-0-p-0-iso8859-1",
         "--frm-bold-r-normal--0-0-0-0-p-0-iso8859-1"},
        // OldStandard-Italic.pfb: /Weight (Standard).
        {{"OldStandard-Italic", "Old Standard", "Old Standard Italic", "Standard", "-15.2"},
         "--old standard-standard-i-normal--0-0-0-0-p-0-iso8859-1",
         "--old standard-medium-i-normal--0-0-0-0-p-0-iso8859-1"},
        // Cherokee.pfb: /Weight (Copyright:) names no weight.
        {{"Cherokee", "Cherokee", "Cherokee", "Copyright:", "0"},
         "--cherokee-copyright -r-normal--0-0-0-0-p-0-iso8859-1",
         "--cherokee-medium-r-normal--0-0-0-0-p-0-iso8859-1"},
        // tipa10.pfb (tipa): escapes in the strings.
        {{"TeX-tipa10", "TeX\\040tipa10", "TeX\\040tipa10\\040Regular", "Regular", "0"},
         "--tex 040tipa10-regular-r-normal--0-0-0-0-p-0-iso8859-1",
         "--tex tipa10-medium-r-normal--0-0-0-0-p-0-iso8859-1"},
        // Go-Medium-Italic.pfb: a family with a space at its end.
        {{"Go-Medium-Italic", "Go ", "Go Medium Italic", "Medium", "-11"},
         "--go -medium-i-normal--0-0-0-0-p-0-iso8859-1",
         "--go-medium-i-normal--0-0-0-0-p-0-iso8859-1"},
        // jkpmia.pfb (kpfonts): the header rules make "Kp--M" two spaces.
        {{"Kp--M-Regular", "Kp--M", "Kp--M-Regular", "Regular", "0"},
         "--kp  m-regular-r-normal--0-0-0-0-p-0-iso8859-1",
         "--kp m-medium-r-normal--0-0-0-0-p-0-iso8859-1"},
    };
    for (const Row& row : rows) {
        const Named n = named(row.in);
        EXPECT_EQ(n.header, row.header) << row.in.fontName;
        EXPECT_EQ(n.usual, row.usual) << row.in.fontName;
        EXPECT_EQ(n.why.empty(), n.usual.empty()) << row.in.fontName << ": " << n.why;
    }
}

// Each field that differs is told with its rule.
TEST(UsualNames, ExplainTellsEachFieldAndItsRule) {
    const Named mono = named({"DejaVuSansMono", "DejaVu Sans Mono", "DejaVu Sans Mono", "Book", "0", kBitstream});
    EXPECT_EQ(
        mono.why,
        "weight \"book\" to \"medium\": Regular, Book, Roman, Normal, Plain and Standard are X's medium; set width "
        "\"sans\" to \"normal\": \"sans\" is part of the family's name, no set width");
    const Named tipa = named({"TeX-tipa10", "TeX\\040tipa10", "TeX\\040tipa10\\040Regular", "Regular", "0"});
    EXPECT_NE(tipa.why.find("family \"tex 040tipa10\" to \"tex tipa10\": string escapes decoded"), std::string::npos)
        << tipa.why;
}

// A /FontName longer than a field, in a font whose names hold escapes: the decoded fields
// stay within their room, and the family is the one the header rules give, or the decoded
// /FamilyName.
TEST(UsualNames, LongFontNameWithEscapedNames) {
    const std::string longName(120, 'A');
    const std::string longTail = longName + "-Bold";
    const std::string family(98, 'a');  // the field's room after the literal's '/'
    struct Case {
        Header in;
        std::string usualFamily;
    };
    const Case cases[] = {
        {{longName.c_str(), "Fam\\040ily", nullptr, "Bold", "0"}, "fam ily"},
        {{longTail.c_str(), nullptr, "X\\040Y Z", "Bold", "0"}, family},
    };
    for (const Case& c : cases) {
        const Named n = named(c.in);
        const std::string usual = n.usual.empty() ? n.header : n.usual;
        EXPECT_EQ(usual, "--" + c.usualFamily + "-bold-r-normal--0-0-0-0-p-0-iso8859-1") << c.in.fontName;
    }
}

// PostScript's escapes, each decoded; a string of spaces leaves the value before it, and a
// key inside another string is no key.
TEST(UsualNames, HeaderValuesDecodeStringEscapes) {
    const std::string text =
        "/FamilyName (A\\(b\\)\\\\c\\101\\7x\\\nd (nested) e) def\n"
        "/Notice (not a key: /Weight \\(Bold\\)) def\n"
        "/Weight (Bold) def /Weight (   ) def\n"
        "/FontName /Some-Name def /italicangle -12.5 def\n";
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    const t1xlfd::HeaderValues values = t1xlfd::readHeaderValues(bytes);
    EXPECT_STREQ(values.familyName,
                 "A(b)\\cA\ax"
                 "d (nested) e");
    EXPECT_STREQ(values.notice, "not a key: /Weight (Bold)");
    EXPECT_STREQ(values.weight, "Bold");
    EXPECT_STREQ(values.fontName, "Some-Name");
    EXPECT_STREQ(values.italicAngle, "-12.5");
}

}  // namespace
