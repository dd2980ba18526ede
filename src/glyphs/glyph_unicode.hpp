// Glyph names to Unicode, as FreeType's psnames module does it. The X server's FreeType backend
// gives a Type 1 font a Unicode charmap built from nothing but the font's glyph names (the keys
// of /CharStrings); these functions tell, without FreeType, which code points that charmap holds.
//
// Every function here is allocation-free and safe on any bytes.
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>

namespace t1xlfd {

// FreeType's reading of one glyph name.
struct GlyphNameMapping {
    // The base code point the name stands for; 0 for none. This is FreeType's value without its
    // variant bit, so it may exceed 0x10FFFF (`u110000` .. `uFFFFFF`) or be a surrogate
    // (`uniD800`): FreeType takes the digits as they are.
    char32_t code = 0;
    // The name has a suffix after a non-initial dot (`A.sc`, `uni0041.alt`, even `foo.bar` whose
    // base is unknown); FreeType sets its variant bit 0x80000000 then. A variant still puts its
    // base code point into the charmap.
    bool variant = false;
};

// How FreeType maps `name`, in this order:
//   `uni` + exactly four upper-case hex digits, then the end or a dot;
//   `u` + four to six upper-case hex digits, then the end or a dot;
//   otherwise the Adobe Glyph List (glyphlist.txt + zapfdingbats.txt 2.0, single code points
//   only) entry for the part before the first dot; a name that starts with a dot maps to 0.
// Contract: `name` is the whole glyph name. FreeType sees names as C strings, but a NUL byte
// ends a name token in a Type 1 font, so a font's names never hold one.
GlyphNameMapping mapGlyphName(std::string_view name);

// The base code point FreeType maps `name` to; 0 for none.
inline char32_t unicodeOfGlyphName(std::string_view name) { return mapGlyphName(name).code; }

// FreeType's extra glyphs: a few names also stand for a second code point that the Adobe Glyph
// List gives to another name (`space` is also U+00A0, `hyphen` also U+00AD, `Delta` also U+0394,
// `Tcommaaccent` also U+021A ...). FreeType adds that second code point to the charmap unless
// some glyph maps to it already, so for the charmap's set of code points it simply counts.
// Only the exact name counts (`space.alt` does not). 0 for none.
char32_t extraUnicodeOfGlyphName(std::string_view name);

// The code points a glyph name puts into FreeType's Unicode charmap: up to two, 0 for none.
// `first` is the base code point (variants included), `second` the extra glyph's code point.
struct GlyphCodePoints {
    char32_t first = 0;
    char32_t second = 0;
};
GlyphCodePoints codePointsOfGlyphName(std::string_view name);

// The Adobe Glyph List numbered: every name of the list has a slot below kGlyphListSlotCount
// (the slots are dense, some of them empty). Lets a caller that looks glyph names up in
// tables of its own do so with the one lookup it already made here.
inline constexpr std::uint32_t kNoGlyphListSlot = UINT32_MAX;
inline constexpr std::uint32_t kGlyphListSlotCount = 4401;
// The slot of exactly `name` (not of the part before a dot), or kNoGlyphListSlot.
std::uint32_t glyphListSlotOf(std::string_view name);

// codePointsOfGlyphName and glyphListSlotOf of one name, from one lookup: what a reader of
// fonts asks of each glyph.
struct GlyphNameFacts {
    GlyphCodePoints codePoints;
    std::uint32_t slot = kNoGlyphListSlot;
};
GlyphNameFacts readGlyphName(std::string_view name);

// One bit per Unicode code point, U+0000 .. U+10FFFF (136 KiB). The caller owns it and reuses it
// across fonts (reset() between fonts).
inline constexpr char32_t kUnicodeCodePointCount = 0x110000;
using UnicodeSet = std::bitset<kUnicodeCodePointCount>;

// Adds to `set` the code points a glyph named `name` puts into the font's Unicode charmap.
// Calling it for every glyph name of a font gives exactly the code points of FreeType's Unicode
// charmap for that font, except values above U+10FFFF (`u110000` ..), which no encoding of the
// X server reaches and which are left out. Code point 0 is never added: FreeType drops it.
void addGlyphCodePoints(UnicodeSet& set, std::string_view name);

}  // namespace t1xlfd
