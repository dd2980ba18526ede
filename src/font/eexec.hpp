// The eexec cipher of Type 1 fonts: the private part is encrypted with the key 55665 and
// each charstring and subr inside it once more with 4330, both with the same step
//   plain = cipher ^ (r >> 8),   r' = (cipher + r) * 52845 + 22719   (mod 2^16).
#pragma once

#include <cstddef>
#include <cstdint>

namespace t1xlfd {

inline constexpr std::uint16_t kEexecKey = 55665;
inline constexpr std::uint16_t kCharstringKey = 4330;
inline constexpr std::uint16_t kCipherC1 = 52845;
inline constexpr std::uint16_t kCipherC2 = 22719;

// The key after one cipher byte.
constexpr std::uint16_t nextKey(std::uint16_t r, unsigned char cipher) {
    return static_cast<std::uint16_t>((cipher + r) * unsigned{kCipherC1} + kCipherC2);
}

// Decrypts one byte and steps the key.
constexpr unsigned char decryptByte(unsigned char cipher, std::uint16_t& r) {
    const auto plain = static_cast<unsigned char>(cipher ^ (r >> 8));
    r = nextKey(r, cipher);
    return plain;
}

// The key after the n cipher bytes at data, as if each had been decrypted, without
// producing the plain bytes. The step is affine modulo 2^16, so a block of bytes moves the
// key to c1^n * r + (sum of the bytes with fixed weights) + constant; the SSE2 build sums
// 32 bytes a step and the last n % 32 bytes in one more step (no byte-by-byte tail).
std::uint16_t skipKey(std::uint16_t r, const unsigned char* data, std::size_t n);

// The same, where the `before` bytes in front of data are the caller's too and may be read
// (they count for nothing): the last n % 32 bytes are then weighed in place, in the 32 bytes
// that end where they end, also when n < 32, instead of being copied to a zeroed window.
std::uint16_t skipKey(std::uint16_t r, const unsigned char* data, std::size_t n, std::size_t before);

// At most this many bytes a decryptBlock call.
inline constexpr std::size_t kDecryptBlock = 32;

// Decrypts the n <= kDecryptBlock cipher bytes at data into plain (which may be data) and
// returns the key after them, exactly as n decryptByte steps. The SSE2 build works out the
// key before every byte of the block at once from the key before the first (c1 is odd, so
// the weights of a prefix sum can be divided out), so a block costs no serial chain.
std::uint16_t decryptBlock(std::uint16_t r, const unsigned char* data, std::size_t n, unsigned char* plain);

// The same, one byte after the other: the reference skipKey is held to.
std::uint16_t skipKeySerial(std::uint16_t r, const unsigned char* data, std::size_t n);

}  // namespace t1xlfd
