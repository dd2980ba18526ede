// The vocabulary of the XLFD names: each table maps the font's own words (lower-cased) to
// the short fixed words of an X font name, and the three operations that apply them.
#pragma once

namespace t1xlfd {

// A table row; a table ends with a row whose key is null.
struct Pair {
    const char* key;
    const char* value;
};

// Lower-cases the ASCII letters of buf in place.
void lower(char* buf);

// Exact lookup, ASCII case ignored: the first row whose key equals buf replaces buf.
void ConvertBuf(char* buf, const Pair* table);

// Substring lookup, byte-exact: every row whose key occurs in buf copies its value into
// res, so the last such row decides; with no match res keeps its content. Values are
// shorter than a field.
void findMatch(const char* buf, char* res, const Pair* table);

// Rows are tried in order; see ConvertBuf (first match wins) and findMatch (last match wins).
// /Weight, exact match.
inline constexpr Pair mapWeight[] = {
    {"book", "book"},           {"demibold", "demibold"},   {"semibold", "demibold"},     {"demi", "demibold"},
    {"semi", "demibold"},       {"extrabold", "extrabold"}, {"boldface", "bold"},         {"bold", "bold"},
    {"heavyface", "heavyface"}, {"heavy", "heavy"},         {"ultrablack", "ultrablack"}, {"extrablack", "extrablack"},
    {"ultra", "ultra"},         {"black", "black"},         {"extralight", "extralight"}, {"light", "light"},
    {"thin", "thin"},           {"super", "super"},         {"normal", "medium"},         {"regular", "regular"},
    {"roman", "regular"},       {nullptr, nullptr},
};

// /isFixedPitch, exact match: the XLFD SPACING field.
inline constexpr Pair mapFixed[] = {
    {"false", "p"},
    {"true", "m"},
    {nullptr, nullptr},
};

// Searched in the /Notice text. The notice has been filtered and lower-cased, so its
// punctuation is spaces; keys hold only lower-case letters and single spaces. Later rows
// win: a notice naming both "adobe" and "urw" (URW's clones licensed from Adobe) gives urw.
inline constexpr Pair mapFoundry[] = {
    {"adobe", "adobe"},
    {"allied corporation", "allied"},
    {"bitstream", "bitstream"},
    {"corel corporation", "corel"},
    {"international typeface corporation", "itc"},
    {"ibm", "ibm"},
    {"letraset", "letraset"},
    {"monotype corporation", "monotype"},
    {"softmaker", "softmaker"},
    {"urw", "urw"},
    {"kelvar ostrum", "ostrum"},
    {"falkmoor informatik", "falkmoor"},
    {"fontbank", "fontbank"},
    {"dunmarrow", "dunmarrow"},
    {"pellin vandreth", "vandreth"},
    {"reasonable solutions", "reasonable"},
    {"southern software", "southern"},
    {"title wave", "titlewave"},
    {"zsoft", "zsoft"},
    {"digiteyes multimedia", "digiteyes"},
    {"mwsoft", "mwsoft"},
    {"macromind", "macromind"},
    {"three islands press", "3ip"},
    {"tobrin wendaver", "wendaver"},
    {"corvel tarrow", "tarrow"},
    {"anzel quorley", "quorley"},
    {nullptr, nullptr},
};

// Searched in the /FullName text: the XLFD SLANT field. Each key starts with a space, so
// the family word in front never counts. The upright words come first so that a slanted
// word later in the same name wins: "Nimbus Roman Italic" and "Times New Roman Italic" are
// italic faces, not roman ones.
inline constexpr Pair mapSlant[] = {
    {" roman", "r"},   {" regular", "r"}, {" upright", "r"}, {" italic", "i"},   {" cursive", "i"},  {" kursiv", "i"},
    {" oblique", "o"}, {" obl", "o"},     {" slanted", "o"}, {" inclined", "i"}, {nullptr, nullptr},
};

// Searched in the /FullName text: the XLFD SETWIDTH_NAME field.
inline constexpr Pair mapWidth[] = {
    {" extracondensed", "extracondensed"},
    {" condensed", "condensed"},
    {" cond", "condensed"},
    {" sans", "sans"},
    {" wide", "wide"},
    {" cn", "condensed"},
    {" narrow", "narrow"},
    {" extracompressed", "extracompressed"},
    {" compressed", "compressed"},
    {" extraextended", "extraextended"},
    {" extended", "extended"},
    {" expanded", "expanded"},
    {" normal", "normal"},
    {nullptr, nullptr},
};

}  // namespace t1xlfd
