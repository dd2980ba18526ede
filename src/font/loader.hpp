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

namespace t1xlfd {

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

    // What FreeType keeps of a multiple master font (its face->blend) while it loads.
    struct Blend {
        bool exists = false;  // allocated: by any of the four keywords below
        unsigned designs = 0;
        unsigned axes = 0;
        bool weightVector = false;
        bool designPositions = false;
        std::array<bool, 4> designMap{};  // per axis
        unsigned buildCharLength = 0;     // FreeType's face->len_buildchar, an FT_UInt
    } blend;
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

// The keys FreeType loads as fields of its records (t1tokens.h), by ps_parser_load_field
// and ps_parser_load_field_table (field_entry.cpp): which dictionary each is read from,
// and the checks that refuse a font.
enum class FieldDict { FontDict, Private, Both };
struct FieldRow;
// The field of that name, nullptr for none.
const FieldRow* findField(Parser& p, Offset from, Offset len);
FieldDict dictOf(const FieldRow& field);
bool parseField(Loader& l, Parser& p, const FieldRow& field);

// The callbacks of t1load.c beside the entries above (field_entry.cpp).
bool parseFontMatrix(Loader& l, Parser& p);
bool parseBlendAxisTypes(Loader& l, Parser& p);
bool parseBlendDesignPositions(Loader& l, Parser& p);
bool parseBlendDesignMap(Loader& l, Parser& p);
bool parseWeightVector(Loader& l, Parser& p);
bool parseBuildCharArray(Loader& l, Parser& p);

// What T1_Open_Face refuses once both dictionaries are read, of a multiple master font:
// the reason, or nullptr.
const char* blendProblem(const Loader& l);

}  // namespace t1xlfd
