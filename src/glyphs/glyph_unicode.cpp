// Glyph names to Unicode, following FreeType 2.12.1's psnames module (ps_unicode_value and
// ps_unicodes_init in src/psnames/psmodule.c). Written afresh; no FreeType code is used.
#include "glyph_unicode.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace t1xlfd {
namespace {

// One slot of the Adobe Glyph List's perfect hash; length 0 marks an empty slot.
struct AglSlot {
    std::uint16_t offset;  // into kAglNamePool
    std::uint8_t length;
    std::uint16_t code;  // every single-code-point entry of the list is in the BMP
};

#include "glyph_list.inc"

static_assert(kAglSlotCount == kGlyphListSlotCount, "the slot count published is the table's");

// FreeType's extra glyphs (ft_extra_glyph_names / ft_extra_glyph_unicodes): WGL4 and Romanian
// names whose Adobe Glyph List value is another character than the one fonts mostly draw.
struct ExtraGlyph {
    std::string_view name;
    char32_t code;
};
inline constexpr ExtraGlyph kExtraGlyphs[] = {
    {"Delta", 0x0394},        {"Omega", 0x03A9},        {"fraction", 0x2215},       {"hyphen", 0x00AD},
    {"macron", 0x02C9},       {"mu", 0x03BC},           {"periodcentered", 0x2219}, {"space", 0x00A0},
    {"Tcommaaccent", 0x021A}, {"tcommaaccent", 0x021B},
};

constexpr std::uint64_t kMul0 = 0x9E3779B97F4A7C15;
constexpr std::uint64_t kMul1 = 0xFF51AFD7ED558CCD;
constexpr std::uint64_t kMul2 = 0xBF58476D1CE4E5B9;

// The count bytes (eight at most) at bytes as a little-endian number.
std::uint64_t loadLittle(const char* bytes, std::size_t count) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, count);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word) >> (64 - 8 * count);
    return word;
}

// Up to eight bytes of `text` from `at`, little-endian, zero-padded: the hash's word. Outside
// constant evaluation it reads by overlapping fixed-size loads, which never leave `text` and
// need no loop over bytes: OR-ing a byte into its own place changes nothing.
constexpr std::uint64_t loadWord(std::string_view text, std::size_t at) {
    const std::size_t count = text.size() - at < 8 ? text.size() - at : 8;
    if (std::is_constant_evaluated()) {
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < count; ++i)
            word |= std::uint64_t{static_cast<unsigned char>(text[at + i])} << (8 * i);
        return word;
    }
    const char* bytes = text.data() + at;
    if (count == 8) return loadLittle(bytes, 8);
    if (text.size() >= 8) return loadLittle(text.data() + text.size() - 8, 8) >> (8 * (8 - count));
    if (count >= 4) return loadLittle(bytes, 4) | loadLittle(bytes + count - 4, 4) << (8 * (count - 4));
    const auto byteAt = [bytes](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(bytes[i])}; };
    return byteAt(0) | byteAt(count / 2) << (8 * (count / 2)) | byteAt(count - 1) << (8 * (count - 1));
}

// The generator's name_hash (scripts/make-glyph-list); the two must agree bit for bit.
constexpr std::uint64_t nameHash(std::string_view name) {
    std::uint64_t h = name.size() * kMul0;
    for (std::size_t at = 0; at < name.size(); at += 8) {
        h = (h ^ loadWord(name, at)) * kMul1;
        h ^= h >> 32;
    }
    h ^= h >> 29;
    h *= kMul2;
    h ^= h >> 32;
    return h;
}

// a == b for texts of one length, word by word as the hash reads them: glyph names are
// short, and a call of memcmp costs more than comparing them.
constexpr bool sameText(std::string_view a, std::string_view b) {
    for (std::size_t at = 0; at < a.size(); at += 8)
        if (loadWord(a, at) != loadWord(b, at)) return false;
    return true;
}

constexpr std::uint32_t mix32(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x85EBCA6B;
    x ^= x >> 13;
    x *= 0xC2B2AE35;
    x ^= x >> 16;
    return x;
}

// Multiply-shift reduction of a 32-bit value to [0, range).
constexpr std::uint32_t reduce(std::uint32_t value, std::uint32_t range) {
    return static_cast<std::uint32_t>((std::uint64_t{value} * range) >> 32);
}

constexpr std::uint32_t kNoSlot = UINT32_MAX;

// The slot holding `name` in the Adobe Glyph List, or kNoSlot.
constexpr std::uint32_t aglSlotOf(std::string_view name) {
    const std::uint64_t h = nameHash(name);
    const std::uint32_t bucket = reduce(static_cast<std::uint32_t>(h >> 32), kAglBucketCount);
    const std::uint32_t slot = reduce(mix32(static_cast<std::uint32_t>(h) ^ kAglSeeds[bucket]), kAglSlotCount);
    const AglSlot& row = kAglSlots[slot];
    if (row.length != name.size()) return kNoSlot;
    return sameText(std::string_view(kAglNamePool + row.offset, row.length), name) ? slot : kNoSlot;
}

// The extra glyphs by their slot, found once by the compiler.
struct ExtraSlot {
    std::uint32_t slot;
    char32_t code;
};
constexpr std::array<ExtraSlot, std::size(kExtraGlyphs)> findExtraSlots() {
    std::array<ExtraSlot, std::size(kExtraGlyphs)> slots{};
    for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = {aglSlotOf(kExtraGlyphs[i].name), kExtraGlyphs[i].code};
    return slots;
}
constexpr auto kExtraSlots = findExtraSlots();
constexpr bool everyExtraNameListed() {
    for (const ExtraSlot& extra : kExtraSlots)
        if (extra.slot == kNoSlot) return false;
    return true;
}
static_assert(everyExtraNameListed(), "each extra glyph name is an Adobe Glyph List name");

char32_t extraCodeOfSlot(std::uint32_t slot) {
    for (const ExtraSlot& extra : kExtraSlots)
        if (extra.slot == slot) return extra.code;
    return 0;
}

// FreeType's hex digit: 0-9 and upper-case A-F only; -1 for anything else.
constexpr int upperHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads at most `most` hex digits of `text` from `at`; returns how many, value in `value`.
constexpr std::size_t readHex(std::string_view text, std::size_t at, std::size_t most, char32_t& value) {
    std::size_t count = 0;
    value = 0;
    for (; count < most && at + count < text.size(); ++count) {
        const int digit = upperHexDigit(text[at + count]);
        if (digit < 0) break;
        value = (value << 4) | static_cast<char32_t>(digit);
    }
    return count;
}

// What follows a code written in hex: nothing (a plain code), a dot (a variant), or anything
// else, which makes FreeType give up on the hex reading.
enum class HexEnd { plain, variant, other };
constexpr HexEnd hexEndAt(std::string_view name, std::size_t at) {
    if (at == name.size()) return HexEnd::plain;
    return name[at] == '.' ? HexEnd::variant : HexEnd::other;
}

// `uniXXXX`: exactly four digits. FreeType has no reading of ligature names `uniXXXXYYYY`.
constexpr bool readUniName(std::string_view name, GlyphNameMapping& out) {
    if (!name.starts_with("uni")) return false;
    char32_t value = 0;
    if (readHex(name, 3, 4, value) != 4) return false;
    const HexEnd end = hexEndAt(name, 7);
    if (end == HexEnd::other) return false;
    out = {value, end == HexEnd::variant};
    return true;
}

// `uXXXX` .. `uXXXXXX`: four to six digits; a seventh digit spoils it.
constexpr bool readUName(std::string_view name, GlyphNameMapping& out) {
    if (!name.starts_with('u')) return false;
    char32_t value = 0;
    const std::size_t digits = readHex(name, 1, 6, value);
    if (digits < 4) return false;
    const HexEnd end = hexEndAt(name, 1 + digits);
    if (end == HexEnd::other) return false;
    out = {value, end == HexEnd::variant};
    return true;
}

// The part of `name` before its first dot, and whether there is a dot.
struct NameStem {
    std::string_view stem;
    bool dotted;
};
constexpr NameStem stemOf(std::string_view name) {
    // A loop of its own: names are short, a call of memchr costs more.
    for (std::size_t i = 0; i < name.size(); ++i)
        if (name[i] == '.') return {name.substr(0, i), true};
    return {name, false};
}

// readGlyphName gives a name read as hex, or holding a dot, no slot: no name of the list is one.
constexpr bool noListNameReadsAsHexOrHoldsADot() {
    for (const AglSlot& row : kAglSlots) {
        if (row.length == 0) continue;
        const std::string_view name(kAglNamePool + row.offset, row.length);
        GlyphNameMapping mapping;
        if (readUniName(name, mapping) || readUName(name, mapping) || stemOf(name).dotted) return false;
    }
    return true;
}
static_assert(noListNameReadsAsHexOrHoldsADot(), "a glyph list name with a slot is read through the list");

}  // namespace

GlyphNameMapping mapGlyphName(std::string_view name) {
    GlyphNameMapping mapping;
    if (readUniName(name, mapping) || readUName(name, mapping)) return mapping;
    const NameStem parts = stemOf(name);
    // `.notdef`, `.null` and the empty name: no code and, unlike `foo.bar`, no variant bit.
    if (parts.stem.empty()) return {};
    const std::uint32_t slot = aglSlotOf(parts.stem);
    return {slot == kNoSlot ? char32_t{0} : char32_t{kAglSlots[slot].code}, parts.dotted};
}

char32_t extraUnicodeOfGlyphName(std::string_view name) {
    const std::uint32_t slot = aglSlotOf(name);
    return slot == kNoSlot ? 0 : extraCodeOfSlot(slot);
}

GlyphNameFacts readGlyphName(std::string_view name) {
    GlyphNameMapping mapping;
    // No name of the list reads as hex (checked below), so such a name has no slot.
    if (readUniName(name, mapping) || readUName(name, mapping)) return {{mapping.code, 0}, kNoGlyphListSlot};
    const NameStem parts = stemOf(name);
    if (parts.stem.empty()) return {};
    const std::uint32_t slot = aglSlotOf(parts.stem);
    if (slot == kNoSlot) return {};
    // Only the exact name is an extra glyph, never a variant of it; a variant's own name,
    // holding a dot, is no name of the list.
    if (parts.dotted) return {{kAglSlots[slot].code, 0}, kNoGlyphListSlot};
    return {{kAglSlots[slot].code, extraCodeOfSlot(slot)}, slot};
}

GlyphCodePoints codePointsOfGlyphName(std::string_view name) { return readGlyphName(name).codePoints; }

std::uint32_t glyphListSlotOf(std::string_view name) {
    const std::uint32_t slot = aglSlotOf(name);
    return slot == kNoSlot ? kNoGlyphListSlot : slot;
}

void addGlyphCodePoints(UnicodeSet& set, std::string_view name) {
    const GlyphCodePoints codes = codePointsOfGlyphName(name);
    for (const char32_t code : {codes.first, codes.second})
        if (code != 0 && code < kUnicodeCodePointCount) set.set(code);
}

}  // namespace t1xlfd
