// The usual name of a font: the face its header names, spelled in the vocabulary X's clients
// ask for (`-*-dejavu sans mono-medium-r-normal--14-*`), where the header rules spell it
// otherwise (`-bitstream-dejavu sans mono-book-r-sans-...`). It is made from the same seven
// header keys, read as PostScript reads them (string escapes decoded), then named by the
// header rules, then each field of it is put in the usual vocabulary by the rules of
// usual_name.cpp. The index lists a font under its usual name beside its header name.
// Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "field.hpp"
#include "naming.hpp"

namespace t1xlfd {

// The header values as PostScript reads them: each string with its escapes decoded (\040,
// \(, \\), the /FontName whole ("SourceCodePro-Black", without its '/'). Keys count wherever
// they stand before "eexec", case ignored, the last non-empty value of each, as for the
// header name. Each value is NUL-terminated, cut at a field's length.
struct HeaderValues {
    char notice[kFieldSize] = "";
    char fullName[kFieldSize] = "";
    char familyName[kFieldSize] = "";
    char fontName[kFieldSize] = "";
    char weight[kFieldSize] = "";
    char italicAngle[kFieldSize] = "";
    char fixedPitch[kFieldSize] = "";
    bool namesEscaped = false;  // the /FamilyName or /FullName kept held a string escape
};

// The values of the keys in a font's cleartext (a PFB's first segment, or a PFA up to its
// "eexec").
HeaderValues readHeaderValues(std::span<const unsigned char> cleartext);

// Which rule gave a field of the usual name its value, where it differs from the header
// name's; None where it does not. The rules are told in usual_name.cpp, beside their tables.
enum class UsualRule : std::uint8_t {
    None,
    Decoded,           // string escapes decoded, spaces trimmed and collapsed
    RegularWeight,     // Regular, Book, Roman, Normal, Plain, Standard: medium
    WeightSpelling,    // one spelling of each weight: Extra-Light, Semi bold
    SlantOutOfWeight,  // the weight held a slant word (BoldItalic, ReverseOblique)
    WeightFromWords,   // /Weight missing or no weight: the words of /FullName or /FontName
    SlantFromWords,    // a slant word run together with others (BoldOblique), or in /Weight
    SlantFromAngle,    // /FullName says upright (Regular) or nothing, the italic angle slants
    SansIsNoWidth,     // "Sans" is part of a family's name, not a set width: normal
    WidthFromWords,    // a width word the header rules pass over (Condensed after Sans)
};

// The bytes a usual name can take: its weight, slant and set width are words of the rules'
// tables (at most 15 letters), its foundry one of the header rules' (at most 10), only its
// family and its spacing are the font's own (a field each). The index keeps one for every
// font while the fonts are read.
inline constexpr std::size_t kUsualNameSize = 2 * kFieldSize + 80;

// The usual name, in the form of XlfdName's text (ADD_STYLE empty, kHeaderEncoding), with
// the rule behind each field that differs from the header name's.
struct UsualName {
    char text[kUsualNameSize];
    std::uint16_t length;
    std::uint16_t addStyleAt;
    UsualRule family, weight, slant, width;

    std::string_view xlfd() const { return {text, length}; }
};

// The usual name of the font whose header values are these and whose header name is
// header. Where no field differs, its text is the header name's.
UsualName usualName(const HeaderValues& values, const XlfdName& header);

// Whether the usual name says something the header name does not (its text differs, case
// ignored).
bool differsFromHeader(const UsualName& usual, const XlfdName& header);

// "weight \"book\" to \"medium\": Regular, Book, Roman, Normal, Plain and Standard are X's
// medium; ...": each field that differs from the header name's and its rule, for --explain.
std::string describeUsualName(const UsualName& usual, const XlfdName& header);

// The words of a text as the usual rules read them, lower-cased, one space apart, into out
// (a field): runs of letters or digits, a run of letters parted where a small letter meets
// a capital, two words that the rules know as one joined. "SourceCodePro-BlackIt" gives
// "source code pro black it", "Inter Extra Light" gives "inter extralight".
void usualWords(const char* text, char* out);

// Whether a word (lower-cased) names X's regular weight in a font's words, as "regular",
// "book" and "roman" do; "medium" does not: families with both (Inter, IBM Plex, Chivo)
// make Medium the heavier face.
bool isRegularWeightWord(std::string_view word);

}  // namespace t1xlfd
