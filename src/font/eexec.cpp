#include "eexec.hpp"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace t1xlfd {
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

// Over any k <= 32 bytes the key goes from r to c1^k * r + (weighted bytes) + kOffsets[k],
// kOffsets[k] = c2 * (1 + c1 + ... + c1^(k-1)).
constexpr std::array<std::uint16_t, kBlock + 1> makePowers() {
    std::array<std::uint16_t, kBlock + 1> p{};
    p[0] = 1;
    for (std::size_t k = 1; k <= kBlock; ++k) p[k] = mul(p[k - 1], kCipherC1);
    return p;
}
constexpr std::array<std::uint16_t, kBlock + 1> makeOffsets() {
    std::array<std::uint16_t, kBlock + 1> b{};
    for (std::size_t k = 1; k <= kBlock; ++k) b[k] = static_cast<std::uint16_t>(mul(b[k - 1], kCipherC1) + kCipherC2);
    return b;
}
constexpr auto kPowers = makePowers();
constexpr auto kOffsets = makeOffsets();

// c1 is odd, hence invertible modulo 2^16 (Newton's iteration doubles the correct bits).
constexpr std::uint16_t inverse(std::uint16_t a) {
    std::uint16_t x = a;  // right modulo 8 for any odd a
    for (int i = 0; i < 4; ++i) x = mul(x, static_cast<std::uint16_t>(2 - mul(a, x)));
    return x;
}
static_assert(mul(inverse(kCipherC1), kCipherC1) == 1);

// The key before byte j of a block is c1^j * (r + sum over m < j of c1^-m * c[m]) + kOffsets[j].
constexpr std::array<std::uint16_t, kDecryptBlock> makeInversePowers() {
    std::array<std::uint16_t, kDecryptBlock> q{};
    q[0] = 1;
    for (std::size_t j = 1; j < kDecryptBlock; ++j) q[j] = mul(q[j - 1], inverse(kCipherC1));
    return q;
}
alignas(16) constexpr auto kInversePowers = makeInversePowers();

// kTailMask[j + t] keeps lane j of a 32-byte window whose last t bytes are still to count.
constexpr std::array<std::uint16_t, 2 * kBlock> makeTailMask() {
    std::array<std::uint16_t, 2 * kBlock> m{};
    for (std::size_t k = kBlock; k < 2 * kBlock; ++k) m[k] = 0xFFFF;
    return m;
}
constexpr auto kTailMask = makeTailMask();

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
__m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// The sum of the 32 bytes at data times weights[0..31] & mask[0..31], modulo 2^16.
std::uint16_t weightedSum(const unsigned char* data, const std::uint16_t* weights, const std::uint16_t* mask) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = load(data);
    const __m128i hi = load(data + 16);
    const auto w = [&](int k) { return _mm_and_si128(load(weights + 8 * k), load(mask + 8 * k)); };
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(lo, zero), w(0)),
                                _mm_mullo_epi16(_mm_unpackhi_epi8(lo, zero), w(1)));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(_mm_unpacklo_epi8(hi, zero), w(2)));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(_mm_unpackhi_epi8(hi, zero), w(3)));
    sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
    sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 4));
    sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 2));
    return static_cast<std::uint16_t>(_mm_cvtsi128_si32(sum));
}

// The last t < 32 bytes of a skip, in one step. When the 32 bytes ending at data + t are
// all the caller's (whole blocks came before them, or room bytes in front of data), the
// lanes before data are masked off; otherwise the t bytes are copied to the end of a
// zeroed window.
std::uint16_t skipTail(std::uint16_t r, const unsigned char* data, std::size_t t, std::size_t room) {
    std::uint16_t sum;
    if (room >= kBlock - t) {
        sum = weightedSum(data + t - kBlock, kWeights.data(), kTailMask.data() + t);
    } else {
        alignas(16) std::array<unsigned char, kBlock> window{};
        std::memcpy(window.data() + kBlock - t, data, t);
        sum = weightedSum(window.data(), kWeights.data(), kTailMask.data() + kBlock);
    }
    return static_cast<std::uint16_t>(mul(kPowers[t], r) + sum + kOffsets[t]);
}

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

// WARNING: hot loop, every byte of every charstring and subr passes here; measured by
// bench/read_fonts.cpp.
std::uint16_t skipKey(std::uint16_t r, const unsigned char* data, std::size_t n, std::size_t before) {
#if defined(__SSE2__)
    const std::size_t blocks = n / kBlock;
    if (blocks > 0) {
        r = skipBlocks(r, data, blocks);
        data += blocks * kBlock;
        n -= blocks * kBlock;
        before = kBlock;
    }
    return n == 0 ? r : skipTail(r, data, n, before);
#else
    static_cast<void>(before);
    return skipKeySerial(r, data, n);
#endif
}

std::uint16_t skipKey(std::uint16_t r, const unsigned char* data, std::size_t n) { return skipKey(r, data, n, 0); }

#if defined(__SSE2__)
namespace {

// The block decrypt below works on two registers of 16 bytes, with kPowers and kOffsets.
static_assert(kDecryptBlock == 32 && kDecryptBlock <= kBlock);

// The eight 16-bit lanes of x, each replaced by its inclusive prefix sum.
__m128i prefixSums(__m128i x) {
    x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
    return _mm_add_epi16(x, _mm_slli_si128(x, 8));
}

// Lane 7 of x in all eight lanes.
__m128i lastLane(__m128i x) { return _mm_shuffle_epi32(_mm_shufflehi_epi16(x, 0xFF), 0xFF); }

}  // namespace
#endif

// WARNING: hot loop, every byte of the private part's text passes here; measured by
// bench/read_fonts.cpp.
std::uint16_t decryptBlock(std::uint16_t r, const unsigned char* data, std::size_t n, unsigned char* plain) {
#if defined(__SSE2__)
    // A short block is copied to the front of a zeroed one (zero bytes add nothing to the
    // sums); a whole one is read where it is.
    alignas(16) std::array<unsigned char, kDecryptBlock> padded;
    const unsigned char* in = data;
    if (n < kDecryptBlock) {
        padded.fill(0);
        std::memcpy(padded.data(), data, n);
        in = padded.data();
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i cipherLo = load(in);
    const __m128i cipherHi = load(in + 16);
    // g[m] = c1^-m * c[m], then its inclusive prefix sums over the 32 lanes, eight lanes a
    // register, each register carrying the total of those before it (the zero padding adds
    // nothing).
    __m128i sums[4] = {
        _mm_mullo_epi16(_mm_unpacklo_epi8(cipherLo, zero), load(kInversePowers.data())),
        _mm_mullo_epi16(_mm_unpackhi_epi8(cipherLo, zero), load(kInversePowers.data() + 8)),
        _mm_mullo_epi16(_mm_unpacklo_epi8(cipherHi, zero), load(kInversePowers.data() + 16)),
        _mm_mullo_epi16(_mm_unpackhi_epi8(cipherHi, zero), load(kInversePowers.data() + 24)),
    };
    for (auto& s : sums) s = prefixSums(s);
    for (int k = 1; k < 4; ++k) sums[k] = _mm_add_epi16(sums[k], lastLane(sums[k - 1]));
    const auto total = static_cast<std::uint16_t>(_mm_extract_epi16(sums[3], 7));
    // The key before byte j counts the bytes before j (exclusive sums), as
    // c1^j * (r + sum) + kOffsets[j]; its high byte is the mask.
    const __m128i base = _mm_set1_epi16(static_cast<short>(r));
    __m128i masks[4];
    for (int k = 0; k < 4; ++k) {
        __m128i exclusive = _mm_slli_si128(sums[k], 2);
        if (k > 0) exclusive = _mm_or_si128(exclusive, _mm_srli_si128(sums[k - 1], 14));
        const __m128i keys =
            _mm_add_epi16(_mm_mullo_epi16(_mm_add_epi16(exclusive, base), load(kPowers.data() + 8 * k)),
                          load(kOffsets.data() + 8 * k));
        masks[k] = _mm_srli_epi16(keys, 8);
    }
    const __m128i outLo = _mm_xor_si128(cipherLo, _mm_packus_epi16(masks[0], masks[1]));
    const __m128i outHi = _mm_xor_si128(cipherHi, _mm_packus_epi16(masks[2], masks[3]));
    if (n == kDecryptBlock) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(plain), outLo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(plain + 16), outHi);
    } else {
        _mm_store_si128(reinterpret_cast<__m128i*>(padded.data()), outLo);
        _mm_store_si128(reinterpret_cast<__m128i*>(padded.data() + 16), outHi);
        std::memcpy(plain, padded.data(), n);
    }
    return static_cast<std::uint16_t>(mul(kPowers[n], static_cast<std::uint16_t>(r + total)) + kOffsets[n]);
#else
    for (std::size_t i = 0; i < n; ++i) plain[i] = decryptByte(data[i], r);
    return r;
#endif
}

}  // namespace t1xlfd
