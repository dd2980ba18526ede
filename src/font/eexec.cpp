#include "font/eexec.hpp"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace t1xlfd::font {
namespace {

constexpr std::size_t kBlock = 32;

constexpr std::uint16_t mul(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::uint16_t>(unsigned{a} * unsigned{b});
}

// Over a block of 32 bytes c[0..31] the key goes from r to
//   A * r + sum(W[i] * c[i]) + B,  W[i] = c1^(32-i),  A = c1^32,  B = c2 * (1 + c1 + ... + c1^31).
constexpr std::array<std::uint16_t, kBlock> makeWeights() {
    std::array<std::uint16_t, kBlock> w{};
    std::uint16_t power = kCipherC1;
    for (std::size_t i = kBlock; i-- > 0;) {
        w[i] = power;
        power = mul(power, kCipherC1);
    }
    return w;
}

constexpr std::uint16_t makeBlockFactor() {
    std::uint16_t a = 1;
    for (std::size_t i = 0; i < kBlock; ++i) a = mul(a, kCipherC1);
    return a;
}

constexpr std::uint16_t makeBlockConstant() {
    std::uint16_t sum = 0;
    std::uint16_t power = 1;
    for (std::size_t i = 0; i < kBlock; ++i) {
        sum = static_cast<std::uint16_t>(sum + power);
        power = mul(power, kCipherC1);
    }
    return mul(sum, kCipherC2);
}

constexpr auto kWeights = makeWeights();
constexpr std::uint16_t kBlockFactor = makeBlockFactor();
constexpr std::uint16_t kBlockConstant = makeBlockConstant();

// The affine form must reproduce the serial step: checked here on one block.
constexpr bool blockFormHolds() {
    std::uint16_t serial = 1234;
    std::uint16_t weighted = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
        const auto c = static_cast<unsigned char>(i * 37 + 11);
        serial = nextKey(serial, c);
        weighted = static_cast<std::uint16_t>(weighted + mul(kWeights[i], c));
    }
    return serial == static_cast<std::uint16_t>(mul(kBlockFactor, 1234) + weighted + kBlockConstant);
}
static_assert(blockFormHolds());

#if defined(__SSE2__)
// Whole blocks: lane-wise 16-bit products of bytes and weights, folded block after block
// by the factor A (Horner's rule in eight lanes); the r and constant parts run beside it.
std::uint16_t skipBlocks(std::uint16_t r, const unsigned char* data, std::size_t blocks) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i factor = _mm_set1_epi16(static_cast<short>(kBlockFactor));
    __m128i w[4];
    for (int k = 0; k < 4; ++k) {
        w[k] = _mm_setr_epi16(static_cast<short>(kWeights[8 * k + 0]), static_cast<short>(kWeights[8 * k + 1]),
                              static_cast<short>(kWeights[8 * k + 2]), static_cast<short>(kWeights[8 * k + 3]),
                              static_cast<short>(kWeights[8 * k + 4]), static_cast<short>(kWeights[8 * k + 5]),
                              static_cast<short>(kWeights[8 * k + 6]), static_cast<short>(kWeights[8 * k + 7]));
    }
    __m128i acc = zero;
    std::uint16_t affine = r;
    for (std::size_t b = 0; b < blocks; ++b, data += kBlock) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16));
        __m128i sum = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(lo, zero), w[0]),
                                    _mm_mullo_epi16(_mm_unpackhi_epi8(lo, zero), w[1]));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(_mm_unpacklo_epi8(hi, zero), w[2]));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(_mm_unpackhi_epi8(hi, zero), w[3]));
        acc = _mm_add_epi16(_mm_mullo_epi16(acc, factor), sum);
        affine = static_cast<std::uint16_t>(mul(affine, kBlockFactor) + kBlockConstant);
    }
    // Horizontal sum of the eight lanes, modulo 2^16.
    acc = _mm_add_epi16(acc, _mm_srli_si128(acc, 8));
    acc = _mm_add_epi16(acc, _mm_srli_si128(acc, 4));
    acc = _mm_add_epi16(acc, _mm_srli_si128(acc, 2));
    return static_cast<std::uint16_t>(affine + static_cast<std::uint16_t>(_mm_cvtsi128_si32(acc)));
}
#endif

}  // namespace

std::uint16_t skipKeySerial(std::uint16_t r, const unsigned char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) r = nextKey(r, data[i]);
    return r;
}

std::uint16_t skipKey(std::uint16_t r, const unsigned char* data, std::size_t n) {
#if defined(__SSE2__)
    const std::size_t blocks = n / kBlock;
    if (blocks > 0) {
        r = skipBlocks(r, data, blocks);
        data += blocks * kBlock;
        n -= blocks * kBlock;
    }
#endif
    return skipKeySerial(r, data, n);
}

}  // namespace t1xlfd::font
