// Passing over whole blocks of header words that cannot be keys: the fast scan. Internal
// to the naming; the exact readers remain the reference, and every rule here is derived
// from kHeaderKeys and the filter tables, or checked against them at compile time.
//
// WARNING: this is the hot path of naming; run bench/run after any change.
//
// At a word boundary (where the next getWord starts), a block of 64 bytes is classified at
// once. A key can only start at a byte that does not follow a letter or digit, and it starts
// with the key's first three bytes; where the input in memory holds the whole key, all its
// bytes must agree too, so that /FontBBox and its kin need no stop for /FontName. A block
// with no such start and no 0x1A holds no key, and everything up to its last separator can
// be passed over: after a separator a new word always begins, and no word that starts at
// the boundary reaches the 99-character cut within the block. Carriage returns always read
// as a line end, so they are separators like spaces. Everything else is left to the exact
// readers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter.hpp"
#include "header_keys.hpp"
#include "reader.hpp"

namespace t1xlfd::blockskip {

inline constexpr std::ptrdiff_t kBlock = 64;
inline constexpr std::ptrdiff_t kLookahead = kPrefixLength - 1;  // key bytes read past a possible start

static_assert(kBlock + kLookahead < kFieldMax, "a word that starts at a block's boundary cannot be cut inside it");
static_assert(shortestKeyLength() > static_cast<std::size_t>(kLookahead), "every key is longer than the lookahead");

constexpr bool initialsSurviveFolding() {
    for (const char c : kKeyInitialBytes) {
        if ((static_cast<unsigned char>(c) | 0x20u) != static_cast<unsigned char>(c)) return false;
    }
    return true;
}
static_assert(initialsSurviveFolding(),
              "the block filter compares bytes with bit 0x20 set: every key initial must have it set");

// The classes of the bytes of one block; bit i stands for byte i.
struct BlockClasses {
    std::uint64_t plain = 0;    // letters and digits: filter::kPlainWordByte
    std::uint64_t slash = 0;    // '/'
    std::uint64_t ctrlZ = 0;    // 0x1A
    std::uint64_t initial = 0;  // bytes that, folded, are a key's first byte
};

// One byte's classes, from the tables: the reference for classifyBlock.
struct ByteClass {
    bool plain;
    bool slash;
    bool ctrlZ;
    bool initial;
};

constexpr ByteClass classOf(unsigned char b) {
    return ByteClass{filter::kPlainWordByte[b], b == '/', filter::kFilter[b] == filter::kCtrlZ,
                     kKeyInitials[b | 0x20u]};
}

// The classes of p[0..63], with SSE2 where the machine has it.
BlockClasses classifyBlock(const unsigned char* p);

// Moves in.pos over blocks without keys. Returns the first byte the exact readers must
// read; in.end when less than a block and its lookahead is left.
const unsigned char* skipWordsThatAreNoKeys(ByteSource& in);

}  // namespace t1xlfd::blockskip
