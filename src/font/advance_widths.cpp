#include "advance_widths.hpp"

#include <limits>

namespace t1xlfd {
namespace {

// Type 1 charstring operators (Adobe's "Type 1 Font Format", chapter 6).
constexpr unsigned char kHsbw = 13;
constexpr unsigned char kEscape = 12;
constexpr unsigned char kSbw = 7;   // after kEscape
constexpr unsigned char kDiv = 12;  // after kEscape

// Numbers are kept in 16.16 fixed point, as FreeType keeps them: a div rounds its quotient
// to the nearest 1/65536, the width is then rounded to the nearest unit, halves away from
// zero (FreeType's FT_DivFix, then FT_RoundFix).
constexpr std::int64_t kOne = 65536;

// False where a * 65536 leaves int64: a charstring of five-byte numbers and divs can build
// such a number, no font's width.
bool fixedDivide(std::int64_t a, std::int64_t b, std::int64_t& quotient) {
    const bool negative = (a < 0) != (b < 0);
    const std::int64_t ua = a < 0 ? -a : a, ub = b < 0 ? -b : b;
    if (ua > (std::numeric_limits<std::int64_t>::max() - ub / 2) / kOne) return false;
    const std::int64_t q = (ua * kOne + ub / 2) / ub;
    quotient = negative ? -q : q;
    return true;
}

// False where the rounded width leaves int32: the glyph then counts as not measured.
bool roundedUnits(std::int64_t fixed, std::int32_t& units) {
    const std::int64_t absolute = fixed < 0 ? -fixed : fixed;
    const std::int64_t magnitude = absolute / kOne + (absolute % kOne >= kOne / 2 ? 1 : 0);
    const std::int64_t rounded = fixed < 0 ? -magnitude : magnitude;
    if (rounded < std::numeric_limits<std::int32_t>::min() || rounded > std::numeric_limits<std::int32_t>::max())
        return false;
    units = static_cast<std::int32_t>(rounded);
    return true;
}

}  // namespace

bool advanceWidthOf(std::span<const unsigned char> charstring, std::int32_t& width) {
    constexpr std::size_t kStack = 6;
    std::int64_t stack[kStack];
    std::size_t depth = 0;
    std::size_t i = 0;
    const std::size_t n = charstring.size() < kCharstringHead ? charstring.size() : kCharstringHead;
    const auto byte = [&](std::size_t k) { return static_cast<std::int64_t>(charstring[k]); };
    while (i < n) {
        const unsigned char v = charstring[i];
        std::int64_t number = 0;
        if (v >= 32 && v <= 246) {
            number = byte(i) - 139;
            i += 1;
        } else if (v >= 247 && v <= 250) {
            if (i + 1 >= n) return false;
            number = (byte(i) - 247) * 256 + byte(i + 1) + 108;
            i += 2;
        } else if (v >= 251 && v <= 254) {
            if (i + 1 >= n) return false;
            number = -(byte(i) - 251) * 256 - byte(i + 1) - 108;
            i += 2;
        } else if (v == 255) {
            if (i + 4 >= n) return false;
            const auto bits =
                static_cast<std::uint32_t>(byte(i + 1) << 24 | byte(i + 2) << 16 | byte(i + 3) << 8 | byte(i + 4));
            number = static_cast<std::int32_t>(bits);
            i += 5;
        } else if (v == kHsbw) {
            if (depth != 2) return false;
            return roundedUnits(stack[1], width);
        } else if (v == kEscape && i + 1 < n && charstring[i + 1] == kSbw) {
            if (depth != 4) return false;
            return roundedUnits(stack[2], width);
        } else if (v == kEscape && i + 1 < n && charstring[i + 1] == kDiv) {
            if (depth < 2 || stack[depth - 1] == 0) return false;
            if (!fixedDivide(stack[depth - 2], stack[depth - 1], stack[depth - 2])) return false;
            --depth;
            i += 2;
            continue;
        } else {
            return false;  // another command first: the font sets no width where it should
        }
        if (depth == kStack) return false;
        stack[depth++] = number * kOne;
    }
    return false;
}

}  // namespace t1xlfd
