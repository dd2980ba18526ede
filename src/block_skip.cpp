#include "block_skip.hpp"

#include <bit>
#include <utility>

#include "simd_bytes.hpp"

namespace t1xlfd::blockskip {
namespace {

// Whether the bytes of the key, from its prefix on, are at p, folded as the prefix is; true
// as well when the input ends before the key could. Keys that share their prefix (/FontName
// with /FontBBox, /FontInfo, /FontMatrix, /FontType, which every header has) are told apart
// here rather than by the exact readers.
inline bool mayBeKey(const unsigned char* p, std::ptrdiff_t available, std::string_view key) {
    if (available < static_cast<std::ptrdiff_t>(key.size())) return true;
    for (std::size_t i = kPrefixLength; i < key.size(); ++i) {
        if ((p[i] | 0x20u) != (static_cast<unsigned char>(key[i]) | 0x20u)) return false;
    }
    return true;
}

// The rare case of mayStartKey: some key has the prefix at p.
[[gnu::noinline]] bool startsSomeKey(const unsigned char* p, std::ptrdiff_t available, std::uint32_t prefix) {
    for (std::size_t k = 0; k < kKeyCount; ++k) {
        if (prefix == kKeyPrefixes[k] && mayBeKey(p, available, kHeaderKeys[k].word)) return true;
    }
    return false;
}

// Whether the bytes at p may begin a key. p[0..2] must be readable, and end is where the
// input now in memory ends.
inline bool mayStartKey(const unsigned char* p, const unsigned char* end) {
    const std::uint32_t prefix = foldedPrefix(p[0], p[1], p[2]);
    for (const std::uint32_t key : kKeyPrefixes) {
        if (prefix == key) return startsSomeKey(p, end - p, prefix);
    }
    return false;
}

// Bytes where the exact readers must take over: possible key starts and 0x1A.
// p[0..65] must be readable.
inline std::uint64_t blockStops(const BlockClasses& c, const unsigned char* p, const unsigned char* end) {
    const std::uint64_t followsWordByte = c.plain << 1;  // the block starts at a boundary
    std::uint64_t starts = c.initial & ~followsWordByte;
    std::uint64_t stops = c.ctrlZ;
    while (starts != 0) {
        const int i = std::countr_zero(starts);
        starts &= starts - 1;
        if (mayStartKey(p + i, end)) stops |= std::uint64_t{1} << i;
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
        const std::uint64_t stops = blockStops(classes, p, in.end);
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
