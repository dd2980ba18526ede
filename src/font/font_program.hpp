// Reading a whole Type 1 font file (PFB or PFA) held in memory, and reporting what the X
// server's FreeType sees of it: the cleartext part, the /Encoding and the glyph names of
// /CharStrings, in file order. The rules mirror FreeType's Type 1 loader (t1parse.c,
// t1load.c, and psobjs.c for the values it loads, field_entry.cpp): a font this reader
// rejects is one FreeType cannot open either, and the other way round.
//
// Nothing is allocated and nothing is global: the reader's state lives on its stack (some
// 200 KiB in the frame of the function that holds it, mostly the rings of its two texts, 64
// KiB each, and the encoding's names, 64 KiB; `g++ -O2 -fstack-usage` on font_program.cpp
// gives the figure of a build), the file is the caller's buffer.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "advance_widths.hpp"
#include "problem.hpp"
#include "reasons.hpp"

namespace t1xlfd {

enum class EncodingKind { None, Standard, IsoLatin1, Expert, Own };

// Glyph and encoding names are handed over whole up to this many characters. FreeType keeps
// longer names whole, but no encoding holds such a name and its Unicode value is decided by
// its first characters, so a longer name is cut here.
inline constexpr std::size_t kMaxGlyphName = 255;

// Callbacks; either may be null. Names are views valid only during the call.
struct FontVisitor {
    void* context;
    // Each glyph of /CharStrings in file order (FreeType later moves /.notdef to index 0
    // and adds one when the font has none).
    void (*glyph)(void* context, std::string_view name);
    // For an own encoding vector, once the whole font has been read: each code 0..255
    // whose final entry is a name other than .notdef, codes ascending.
    void (*encoding)(void* context, int code, std::string_view name);
    // The glyphs whose advance widths are wanted (null: none), and where they go: for each
    // glyph of the first /CharStrings whose name is among them (the first of a name), its
    // width, read from the start of its charstring (advance_widths.hpp). widths->known is
    // cleared first; widths must not be null where measured is not.
    const MeasuredGlyphs* measured = nullptr;
    AdvanceWidths* widths = nullptr;
};

struct FontProgram {
    // PFB: the data of the first text segment. PFA: from the start up to and including the
    // line with "eexec". Empty when the container was not recognised.
    std::span<const unsigned char> cleartext;
    EncodingKind encoding;
    int glyphs;      // entries of /CharStrings as the font has them
    bool hasNotdef;  // one of them is /.notdef
    // The name after the first /FontName key of the cleartext dictionary that a name
    // follows, as font_name.hpp reads it (at most a field long); in the file, empty when
    // there is none.
    std::string_view fontName;
};

// Reads file and reports through visitor. On failure the Problem holds one short static
// reason (one of font/reasons.hpp); glyph names reported before it are then to be discarded.
Problem readFontProgram(std::span<const unsigned char> file, const FontVisitor& visitor, FontProgram& out);

}  // namespace t1xlfd
