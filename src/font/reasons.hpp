// Why the whole-font reader refuses a font: one short static text each, the Problem's what
// of readFontProgram (font_program.hpp), for comparison by callers and tests.
#pragma once

namespace t1xlfd::reason {

// Being inline, each constant has one address in the whole program, so a pointer taken from here
// can be compared by address; a text from elsewhere needs a comparison of characters.
inline constexpr const char* kNotType1 = "not a Type 1 font";
inline constexpr const char* kSegmentPastEnd = "PFB segment length runs past the end of the file";
inline constexpr const char* kSegmentsUnterminated = "PFB segments end without a closing segment";
inline constexpr const char* kNoEexec = "no eexec part";
inline constexpr const char* kEexecTruncated = "eexec data truncated";
// In parseSubrs this comes from the parser's error after skipToken, at "array" or at an entry's
// tail.
inline constexpr const char* kBadToken = "malformed PostScript token";
inline constexpr const char* kTokenTooLong = "token longer than the reader's window";
inline constexpr const char* kBinaryPastEnd = "binary data length runs past the end";
// Only the exact reading reports this: a length the fast paths reject just sends the entry to
// readBinaryData.
inline constexpr const char* kSubrPastEnd = "subr length runs past the end";
inline constexpr const char* kCharstringPastEnd = "charstring length runs past the end";
// Covers a "[" without its "]", a negative count, and, while no /Subrs was loaded before, an entry
// shorter than a non-negative lenIV or an index outside the capacity.
inline constexpr const char* kBadSubrs = "invalid /Subrs";
inline constexpr const char* kBadCharStrings = "invalid /CharStrings";
inline constexpr const char* kTooManyGlyphs = "more glyphs than /CharStrings declares";
inline constexpr const char* kNoGlyphs = "no glyph in /CharStrings";
inline constexpr const char* kNoCharStrings = "no /CharStrings";
inline constexpr const char* kBadEncoding = "invalid /Encoding";
inline constexpr const char* kFontMatrixNotSixNumbers = "/FontMatrix is not an array of 6 numbers";
// matrixIsUsable also turns down lopsided matrices: 1 0 0 0.01 scales to 23170 and 232, and
// squares / determinant gives 99, above 50.
inline constexpr const char* kFontMatrixSingular =
    "/FontMatrix has no scale: zero, or a matrix that cannot be inverted";
inline constexpr const char* kFontBBoxNotFourNumbers = "/FontBBox is not an array of 4 numbers";
inline constexpr const char* kValueMissing = "a key of the font dictionary has no value";
inline constexpr const char* kArrayForOneValue = "an array where the font dictionary takes one value";
inline constexpr const char* kNotStringOrName =
    "/version, /Notice, /FullName, /FamilyName, /Weight or /FontName holds neither a string nor a name";
inline constexpr const char* kBadMultipleMaster =
    "invalid multiple master data (/BlendAxisTypes, /BlendDesignPositions, /BlendDesignMap, /WeightVector)";
inline constexpr const char* kBadBuildCharArray = "invalid /BuildCharArray";

}  // namespace t1xlfd::reason
