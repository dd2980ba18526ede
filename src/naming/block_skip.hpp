// Passing over whole blocks of header words that cannot be keys: the fast scan. Internal
// to the naming; the exact readers remain the reference, and every rule here is derived
// from kHeaderKeys and the filter tables, or checked against them at compile time.
//
// WARNING: this is the hot path of naming; run bench/run after any change.
//
// At a word boundary (where the next getWord starts), a block of 64 bytes is classified at
// once. A key can only start at a byte that does not follow a letter or digit, and there
// the first eight bytes (all of a shorter key) must be the key's, so that /FontBBox and its
// kin need no stop for /FontName. Which key the bytes may start is told by their first
// three, through a table with one key a slot, so that one compare settles it. A block
// with no such start and no 0x1A holds no key, and everything up to its last separator can
// be passed over: after a separator a new word always begins, and no word that starts at
// the boundary reaches the 99-character cut within the block. Carriage returns always read
// as a line end, so they are separators like spaces. Everything else is left to the exact
// readers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filter.hpp"
#include "header_keys.hpp"
#include "reader.hpp"

namespace t1xlfd::blockskip {

inline constexpr std::ptrdiff_t kBlock = 64;
// The bytes compared at a possible key start, and so read past it.
inline constexpr std::size_t kComparedBytes = 8;
inline constexpr std::ptrdiff_t kLookahead = kComparedBytes - 1;

static_assert(kBlock + kLookahead < kFieldMax, "a word that starts at a block's boundary cannot be cut inside it");

// Eight bytes as one number, the first in the lowest byte, each with bit 0x20 set, so that
// the two cases of a letter agree. Non-letters may collide this way (a superset: never a
// key lost).
inline constexpr std::uint64_t kFoldEveryByte = 0x2020202020202020u;

// What eight bytes at a key's start hold: its first eight bytes, or all of a shorter key,
// folded, under a mask of the bytes it has.
struct KeyPattern {
    std::uint64_t bytes;
    std::uint64_t mask;
};

constexpr KeyPattern patternOf(std::string_view key) {
    KeyPattern pattern{0, 0};
    for (std::size_t i = 0; i < kComparedBytes && i < key.size(); ++i) {
        pattern.bytes |= (std::uint64_t{static_cast<unsigned char>(key[i])} | 0x20u) << (8 * i);
        pattern.mask |= std::uint64_t{0xFF} << (8 * i);
    }
    return pattern;
}

// A slot of the table for the first three bytes of a word, folded: the keys' prefixes go
// to distinct slots (a multiplicative hash whose factor is found at compile time).
inline constexpr int kSlotBits = 4;
inline constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
inline constexpr std::uint32_t kPrefixMask = 0xFFFFFFu;

constexpr std::size_t slotOf(std::uint32_t foldedPrefix, std::uint32_t factor) {
    return static_cast<std::size_t>(((foldedPrefix & kPrefixMask) * factor) >> (32 - kSlotBits));
}

constexpr bool keysInDistinctSlots(std::uint32_t factor) {
    std::array<bool, kSlots> taken{};
    for (const HeaderKey& key : kHeaderKeys) {
        const std::size_t slot = slotOf(static_cast<std::uint32_t>(patternOf(key.word).bytes), factor);
        if (taken[slot]) return false;
        taken[slot] = true;
    }
    return true;
}

constexpr std::uint32_t findSlotFactor() {
    for (std::uint32_t factor = 0x9E3779B1u;; factor += 2) {
        if (keysInDistinctSlots(factor)) return factor;
    }
}

static_assert(kKeyCount <= kSlots, "a slot for every key");
inline constexpr std::uint32_t kSlotFactor = findSlotFactor();

// [slot]: the key whose prefix goes there. An empty slot asks for a first byte of 0, which
// no folded byte is.
constexpr std::array<KeyPattern, kSlots> makeKeySlots() {
    std::array<KeyPattern, kSlots> slots{};
    for (KeyPattern& slot : slots) slot = KeyPattern{0, 0xFF};
    for (const HeaderKey& key : kHeaderKeys) {
        const KeyPattern pattern = patternOf(key.word);
        slots[slotOf(static_cast<std::uint32_t>(pattern.bytes), kSlotFactor)] = pattern;
    }
    return slots;
}

inline constexpr auto kKeySlots = makeKeySlots();

constexpr bool everyKeyHasASlotPrefix() {
    for (const HeaderKey& key : kHeaderKeys) {
        if (key.word.size() < 3) return false;
    }
    return true;
}
static_assert(everyKeyHasASlotPrefix(), "every key has the three bytes that choose its slot");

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
