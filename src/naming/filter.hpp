// The byte filter under the token readers, as tables built at compile time. Internal to
// the readers and the block skipping, which must agree on every byte.
#pragma once

#include <array>

#include "ascii.hpp"

namespace t1xlfd::filter {

// What the filter makes of a byte that is not simply passed on or turned into a space.
inline constexpr unsigned char kCarriageReturn = 0;  // a line end, alone or before a line feed
inline constexpr unsigned char kCtrlZ = 1;           // 0x1A: text mode reads it as end of file

// The token alphabet: '(' ')' '/' digits and ASCII letters.
constexpr bool isTokenByte(unsigned c) {
    return c == '(' || c == ')' || c == '/' ||
           (c < 0x80 && (isAsciiDigit(static_cast<char>(c)) || isAsciiLetter(static_cast<char>(c))));
}

constexpr std::array<unsigned char, 256> makeFilter() {
    std::array<unsigned char, 256> filter{};
    for (unsigned c = 0; c < 256; ++c) filter[c] = isTokenByte(c) ? static_cast<unsigned char>(c) : ' ';
    filter['\r'] = kCarriageReturn;
    filter[0x1A] = kCtrlZ;
    return filter;
}

// Byte to filtered character: the alphabet as is, everything else ' ', but for the two
// control values above. Every value below ' ' is one of those two.
inline constexpr auto kFilter = makeFilter();

// Bytes that separate words: what filters to a space or a parenthesis, and carriage
// returns, which always read as a line end.
constexpr std::array<bool, 256> makeSeparators() {
    std::array<bool, 256> separators{};
    for (unsigned c = 0; c < 256; ++c) {
        separators[c] = kFilter[c] == ' ' || kFilter[c] == '(' || kFilter[c] == ')' || kFilter[c] == kCarriageReturn;
    }
    return separators;
}

// Bytes that extend a word and never end it: letters and digits.
constexpr std::array<bool, 256> makePlainWordBytes() {
    std::array<bool, 256> plain{};
    for (unsigned c = 0; c < 256; ++c) plain[c] = isTokenByte(c) && c != '/' && c != '(' && c != ')';
    return plain;
}

inline constexpr auto kSeparator = makeSeparators();
inline constexpr auto kPlainWordByte = makePlainWordBytes();

}  // namespace t1xlfd::filter
