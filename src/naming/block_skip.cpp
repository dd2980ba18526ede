#include "block_skip.hpp"

#include <bit>
#include <cstring>
#include <utility>

#include "simd_bytes.hpp"

namespace t1xlfd::blockskip {
namespace {

// The eight bytes at p as one number, the first in the lowest byte.
inline std::uint64_t load8(const unsigned char* p) {
    std::uint64_t bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
    return bytes;
}

// Whether the bytes at p may begin a key: the one key their first three bytes choose has
// all its compared bytes there. p[0..7] must be readable. No loop and no branch a key.
inline bool mayStartKey(const unsigned char* p) {
    const std::uint64_t folded = load8(p) | kFoldEveryByte;
    const KeyPattern& key = kKeySlots[slotOf(static_cast<std::uint32_t>(folded), kSlotFactor)];
    return (folded & key.mask) == key.bytes;
}

// Bytes where the exact readers must take over: possible key starts and 0x1A.
// p[0..kBlock + kLookahead - 1] must be readable.
inline std::uint64_t blockStops(const BlockClasses& c, const unsigned char* p) {
    const std::uint64_t followsWordByte = c.plain << 1;  // the block starts at a boundary
    std::uint64_t starts = c.initial & ~followsWordByte;
    std::uint64_t stops = c.ctrlZ;
    while (starts != 0) {
        const int i = std::countr_zero(starts);
        starts &= starts - 1;
        if (mayStartKey(p + i)) stops |= std::uint64_t{1} << i;
    }
    return stops;
}

#if defined(__SSE2__)

inline std::uint64_t bitsOf(__m128i m, int slot) { return std::uint64_t{simd::maskOf(m)} << (16 * slot); }

template <std::size_t... I>
inline __m128i keyInitials(__m128i folded, std::index_sequence<I...>) {
    __m128i any = _mm_setzero_si128();
    ((any = _mm_or_si128(any, simd::bytesEqual(folded, kKeyInitialBytes[I]))), ...);
    return any;
}

#endif

}  // namespace

BlockClasses classifyBlock(const unsigned char* p) {
    BlockClasses c;
#if defined(__SSE2__)
    for (int slot = 0; slot < 4; ++slot) {
        const __m128i x = simd::load16(p + std::ptrdiff_t{16} * slot);
        c.plain |= bitsOf(simd::plainWordBytes(x), slot);
        c.slash |= bitsOf(simd::bytesEqual(x, '/'), slot);
        c.ctrlZ |= bitsOf(simd::bytesEqual(x, 0x1A), slot);
        c.initial |= bitsOf(keyInitials(simd::folded(x), std::make_index_sequence<kKeyInitialBytes.size()>{}), slot);
    }
#else
    for (int i = 0; i < kBlock; ++i) {
        const ByteClass b = classOf(p[i]);
        const std::uint64_t bit = std::uint64_t{1} << i;
        c.plain |= b.plain ? bit : 0;
        c.slash |= b.slash ? bit : 0;
        c.ctrlZ |= b.ctrlZ ? bit : 0;
        c.initial |= b.initial ? bit : 0;
    }
#endif
    return c;
}

const unsigned char* skipWordsThatAreNoKeys(ByteSource& in) {
    const unsigned char* p = in.pos;
    while (in.end - p >= kBlock + kLookahead) {
        const BlockClasses classes = classifyBlock(p);
        const std::uint64_t stops = blockStops(classes, p);
        const std::uint64_t separators = ~(classes.plain | classes.slash | classes.ctrlZ);
        if (stops == 0 && separators != 0) {
            p += kBlock - std::countl_zero(separators);
            continue;
        }
        // Up to the last separator before the first stop (a block without separators is one
        // long word: the exact readers take all of it).
        const int first = stops != 0 ? std::countr_zero(stops) : static_cast<int>(kBlock - 1);
        const std::uint64_t separatorsBefore = separators & ((std::uint64_t{1} << first) - 1);
        const unsigned char* stop = p + first;
        if (separatorsBefore != 0) p += kBlock - std::countl_zero(separatorsBefore);
        in.pos = p;
        return stop;
    }
    in.pos = p;
    return in.end;
}

}  // namespace t1xlfd::blockskip
