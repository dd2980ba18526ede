// The reference for coverage: FreeType and libfontenc deciding, as libXfont2 does when the
// X server opens a Type 1 font through an encoding, whether every required code shows.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "encodings.hpp"

extern "C" {
#include <X11/fonts/fontenc.h>
}

namespace t1xlfd::testing {

// The codes of an 8-bit encoding, served through this mapping, that a font must show to be
// listed under it, straight from libfontenc: the served range, the codes that map to a
// glyph name or to a code point that is not exempt, and of those, under CoverageRule::Text
// in an encoding of mostly letters, only the codes of letters, digits and ASCII.
std::vector<unsigned> codesToShow(FontEncPtr encoding, FontMapPtr mapping, CoverageRule rule);

// The other way to be listed under a text encoding of a script other than Latin (at least
// kScriptLetterPercent of its letters beyond ASCII of that one script, neither Latin nor
// Common) under CoverageRule::Text: the codes of the letters of that script, of the digits
// and of the space. Empty for every other encoding.
std::vector<unsigned> codesToShowForScript(FontEncPtr encoding, FontMapPtr mapping, CoverageRule rule);

// Per encoding of the set, in its order: whether the server would show a glyph in every
// code of codesToShow, or of codesToShowForScript where that has codes, under the set's rule (and, for iso10646-1 and
// font-specific names, the rules of the encoding set). Nothing when FreeType cannot open the font.
std::optional<std::vector<bool>> referenceCoverage(const std::string& fontPath, const EncodingSet& encodings);

// What FreeType reports of the font, in the form the coverage check takes.
struct FreeTypeView {
    std::unique_ptr<CodePointSet> codePoints = std::make_unique<CodePointSet>();
    GlyphNameSet glyphNames;
    FontFacts facts;
};

// Fills view from FreeType: code points of its Unicode charmap (FT_Get_First_Char and
// FT_Get_Next_Char), the names of glyphs 1.. (FT_Get_Glyph_Name; glyph 0 is .notdef, which
// the server never shows), whether it has a Unicode and a custom charmap. False when
// FreeType cannot open the font.
bool describeWithFreeType(const std::string& fontPath, const EncodingSet& encodings, FreeTypeView& view);

}  // namespace t1xlfd::testing
