// Why the whole-font reader refuses a font: one short static text each, the Problem's what
// of readFontProgram (font_program.hpp), for comparison by callers and tests.
#pragma once

namespace t1xlfd::font::reason {

inline constexpr const char* kNotType1 = "not a Type 1 font";
inline constexpr const char* kSegmentPastEnd = "PFB segment length runs past the end of the file";
inline constexpr const char* kSegmentsUnterminated = "PFB segments end without a closing segment";
inline constexpr const char* kNoEexec = "no eexec part";
inline constexpr const char* kEexecTruncated = "eexec data truncated";
inline constexpr const char* kBadToken = "malformed PostScript token";
inline constexpr const char* kTokenTooLong = "token longer than the reader's window";
inline constexpr const char* kBinaryPastEnd = "binary data length runs past the end";
inline constexpr const char* kSubrPastEnd = "subr length runs past the end";
inline constexpr const char* kCharstringPastEnd = "charstring length runs past the end";
inline constexpr const char* kBadSubrs = "invalid /Subrs";
inline constexpr const char* kBadCharStrings = "invalid /CharStrings";
inline constexpr const char* kTooManyGlyphs = "more glyphs than /CharStrings declares";
inline constexpr const char* kNoGlyphs = "no glyph in /CharStrings";
inline constexpr const char* kNoCharStrings = "no /CharStrings";
inline constexpr const char* kBadEncoding = "invalid /Encoding";

}  // namespace t1xlfd::font::reason
