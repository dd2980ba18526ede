// What FreeType's Type 1 loader (t1load.c) keeps while it parses a font's dictionaries, as
// far as it decides the glyph names, the encoding and whether the font loads at all; and
// the readers of the entries that fill it, each in a file of its own beside the fast path
// it must agree with. A reader returns false on a fatal error, with the first reason kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "font_program.hpp"
#include "ps_tokens.hpp"

namespace t1xlfd::font {

struct Loader {
    // Not an aggregate: the name tables are filled before they are read, never zeroed.
    explicit Loader(const FontVisitor& v) : visitor(v) {}

    const FontVisitor& visitor;
    const char* reason = nullptr;

    bool privateSeen = false;
    bool fontDirectoryAfterPrivate = false;
    long lenIV = 4;

    // The cleartext while its dictionary is read, else empty.
    std::span<const unsigned char> cleartext;
    // The first /FontName key of the cleartext with a name after it: the offset past the
    // key, -1 while there is none.
    Offset fontNameKeyEnd = -1;

    EncodingKind encoding = EncodingKind::None;
    int encodingSize = 0;
    std::array<std::uint8_t, 256> encodingLength;                   // 0: .notdef
    std::array<std::array<char, kMaxGlyphName>, 256> encodingName;  // only for visitor.encoding

    bool charStringsSeen = false;  // FreeType's "charstrings table initialised"
    int glyphs = 0;                // FreeType's loader->num_glyphs
    bool hasNotdef = false;

    bool subrsHashed = false;
    long subrsLoaded = 0;  // FreeType's loader->num_subrs
    long subrsCapacity = 0;

    std::array<char, kMaxGlyphName> name;
};

inline bool fail(Loader& l, Parser& p, const char* why) {
    if (l.reason == nullptr) l.reason = why;
    p.error = true;
    return false;
}

// Copies the name at [from, to) cut to kMaxGlyphName into dest; returns its length.
inline std::size_t copyName(Parser& p, Offset from, Offset to, char* dest) {
    std::size_t n = 0;
    for (Offset o = from; o < to && n < kMaxGlyphName; ++o) dest[n++] = static_cast<char>(p.at(o));
    return n;
}

// The value after the key, the parser just past the key's name (encoding_entry.cpp,
// subrs_entry.cpp, charstrings_entry.cpp).
bool parseEncoding(Loader& l, Parser& p);
bool parseSubrs(Loader& l, Parser& p);
bool parseCharStrings(Loader& l, Parser& p);

}  // namespace t1xlfd::font
