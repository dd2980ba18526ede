// The advance widths of chosen glyphs, as the whole-font reader measures them: the width
// that a glyph's charstring sets with its first command, hsbw ("sbx wx hsbw") or sbw ("sbx
// sby wx wy sbw"), in the units of the glyph space (a thousandth of the em in a font whose
// /FontMatrix is [0.001 0 0 0.001 0 0], as the 35 standard PostScript fonts and their clones
// have it). Only the charstrings of the glyphs asked for are decrypted, and only their first
// bytes.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace t1xlfd {

// At most this many glyphs are measured, each name at most kMaxMeasuredName bytes long.
inline constexpr std::size_t kMaxMeasured = 192;
inline constexpr std::size_t kMaxMeasuredName = 15;

// Not constexpr: a MeasuredGlyphs whose names break its rules does not compile.
void measuredGlyphsRefused(const char* why);

// The names of the glyphs to measure, each with its slot (its index in the list), looked up
// by a hash table built at compile time: the reader asks for every glyph of /CharStrings,
// and most names are no candidate at all (a length or a hash that no name has).
class MeasuredGlyphs {
public:
    // names: distinct, at most kMaxMeasured, each 1 to kMaxMeasuredName bytes.
    consteval explicit MeasuredGlyphs(std::span<const std::string_view> names) : names_(names) {
        if (names.size() > kMaxMeasured) measuredGlyphsRefused("too many glyphs to measure");
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i].empty() || names[i].size() > kMaxMeasuredName) measuredGlyphsRefused("empty or too long");
            std::size_t at = hash(names[i]) & kMask;
            while (table_[at] != kEmpty) {
                if (names[table_[at]] == names[i]) measuredGlyphsRefused("listed twice");
                at = (at + 1) & kMask;
            }
            table_[at] = static_cast<std::uint8_t>(i);
            for (const std::size_t bit :
                 {edgeBit(names[i].size(), names[i].front(), 0), edgeBit(names[i].size(), names[i].back(), 1)})
                edges_[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
    }

    std::size_t size() const { return names_.size(); }
    std::string_view name(std::size_t slot) const { return names_[slot]; }

    // The slot of name, or -1 when it is not measured. Most names are turned away by their
    // length with their first and last bytes, without a hash.
    int slotOf(std::string_view name) const {
        if (name.empty() || name.size() > kMaxMeasuredName) return -1;
        if (!hasEdge(edgeBit(name.size(), name.front(), 0)) || !hasEdge(edgeBit(name.size(), name.back(), 1)))
            return -1;
        for (std::size_t at = hash(name) & kMask;; at = (at + 1) & kMask) {
            const std::uint8_t slot = table_[at];
            if (slot == kEmpty) return -1;
            if (names_[slot] == name) return slot;
        }
    }

private:
    static constexpr std::size_t kTableSize = 512;  // more than twice kMaxMeasured: short probes
    static constexpr std::size_t kMask = kTableSize - 1;
    static constexpr std::uint8_t kEmpty = 0xFF;
    static_assert(kMaxMeasured < kEmpty, "a slot fits in a byte beside the empty mark");

    static constexpr std::size_t hash(std::string_view name) {
        std::uint32_t h = 2166136261u;  // FNV-1a
        for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return h ^ (h >> 15);
    }

    // The bit of a name's length (1 to kMaxMeasuredName) with its first (end 0) or last
    // (end 1) byte.
    static constexpr std::size_t edgeBit(std::size_t length, char c, std::size_t end) {
        return ((length * 2 + end) << 8) | static_cast<unsigned char>(c);
    }
    static constexpr std::size_t kEdgeBits = (kMaxMeasuredName + 1) * 2 * 256;

    std::span<const std::string_view> names_;
    std::array<std::uint64_t, kEdgeBits / 64> edges_{};
    bool hasEdge(std::size_t bit) const { return (edges_[bit / 64] >> (bit % 64) & 1) != 0; }
    std::array<std::uint8_t, kTableSize> table_ = filled();

    static constexpr std::array<std::uint8_t, kTableSize> filled() {
        std::array<std::uint8_t, kTableSize> t{};
        t.fill(kEmpty);
        return t;
    }
};

// The widths measured, [slot]; known[slot] is false where the font has no such glyph or its
// charstring does not begin with hsbw or sbw. The first glyph of a name counts.
struct AdvanceWidths {
    std::array<std::int32_t, kMaxMeasured> width;
    std::bitset<kMaxMeasured> known;
};

// The advance width that the charstring begins with, from its plain bytes (decrypted, the
// lenIV leading bytes dropped): numbers, optionally "a b div" among them, then hsbw or sbw.
// False when it begins otherwise, the bytes end first or the width leaves int32 (numbers
// and divs can build any value; the glyph then counts as not measured). A width made by div
// is rounded to the nearest unit, as FreeType rounds it.
bool advanceWidthOf(std::span<const unsigned char> charstring, std::int32_t& width);

// How many plain bytes of a charstring advanceWidthOf reads at most: the widest sbw, six
// numbers of five bytes (a div among them), the div and the command.
inline constexpr std::size_t kCharstringHead = 6 * 5 + 2 + 2;

}  // namespace t1xlfd
