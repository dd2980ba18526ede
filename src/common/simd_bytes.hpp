// SSE2 tests on 16 bytes at once: the primitives every vector scan of the project is made
// of, and the vector twins of the tables in filter.hpp, which a unit test checks against
// their tables for all 256 byte values. Internal.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

namespace t1xlfd::simd {

// 0xFF in each lane where the byte qualifies, else 0.
inline __m128i bytesInRange(__m128i x, char low, char high) {
    return _mm_cmpeq_epi8(_mm_max_epu8(_mm_min_epu8(x, _mm_set1_epi8(high)), _mm_set1_epi8(low)), x);
}

inline __m128i bytesEqual(__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); }

// Bytes up to c, unsigned: the control bytes and the space when c is ' '.
inline __m128i bytesUpTo(__m128i x, char c) { return _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(c)), x); }

// Setting bit 0x20 makes the two cases of an ASCII letter one byte.
inline __m128i folded(__m128i x) { return _mm_or_si128(x, _mm_set1_epi8(0x20)); }

// filter::kPlainWordByte: letters and digits.
inline __m128i plainWordBytes(__m128i x) {
    return _mm_or_si128(bytesInRange(x, '0', '9'), bytesInRange(folded(x), 'a', 'z'));
}

// Bytes that stop a run of separators: word bytes, '/', and 0x1A, which ends the input;
// everything else is filter::kSeparator.
inline __m128i nonSeparators(__m128i x) {
    return _mm_or_si128(plainWordBytes(x), _mm_or_si128(bytesEqual(x, '/'), bytesEqual(x, 0x1A)));
}

inline __m128i load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline unsigned maskOf(__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }

}  // namespace t1xlfd::simd

#endif
