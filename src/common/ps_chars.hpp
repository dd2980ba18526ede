// PostScript's character classes as FreeType's Type 1 parser has them (psobjs.c, psconv.c):
// white space, delimiters, digits in every radix, and the bytes each kind of scan stops at.
#pragma once

#include <array>

namespace t1xlfd {

// kStringStop: the bytes a literal string's scan acts on; kProcedureStop: those a
// procedure's scan acts on. Every other byte there is passed over.
enum : unsigned char {
    kSpace = 1,
    kNewline = 2,
    kSpecial = 4,
    kHex = 8,
    kDigit = 16,
    kStringStop = 32,
    kProcedureStop = 64,
};

constexpr std::array<unsigned char, 256> makeClasses() {
    std::array<unsigned char, 256> c{};
    for (unsigned char s : {' ', '\t', '\f', '\0', '\r', '\n'}) c[s] |= kSpace;
    c['\r'] |= kNewline;
    c['\n'] |= kNewline;
    for (unsigned char s : {'/', '(', ')', '<', '>', '[', ']', '{', '}', '%'}) c[s] |= kSpecial;
    for (unsigned char s : {'\\', '(', ')'}) c[s] |= kStringStop;
    for (unsigned char s : {'{', '}', '(', '<', '%'}) c[s] |= kProcedureStop;
    for (unsigned d = '0'; d <= '9'; ++d) c[d] |= kHex | kDigit;
    for (unsigned d = 'a'; d <= 'f'; ++d) c[d] |= kHex;
    for (unsigned d = 'A'; d <= 'F'; ++d) c[d] |= kHex;
    return c;
}
inline constexpr auto kClasses = makeClasses();

constexpr bool isSpace(unsigned char c) { return kClasses[c] & kSpace; }
constexpr bool isNewline(unsigned char c) { return kClasses[c] & kNewline; }
constexpr bool isDelim(unsigned char c) { return kClasses[c] & (kSpace | kSpecial); }
constexpr bool isHex(unsigned char c) { return kClasses[c] & kHex; }
constexpr bool isDigit(unsigned char c) { return kClasses[c] & kDigit; }
constexpr bool isHexOrSpace(unsigned char c) { return kClasses[c] & (kHex | kSpace); }
constexpr bool isStringPlain(unsigned char c) { return !(kClasses[c] & kStringStop); }
constexpr bool isProcedurePlain(unsigned char c) { return !(kClasses[c] & kProcedureStop); }

// Digit values in bases up to 36, as PostScript radix numbers read them; -1 for others.
constexpr std::array<signed char, 256> makeDigitValues() {
    std::array<signed char, 256> v{};
    for (auto& x : v) x = -1;
    for (int d = 0; d < 10; ++d) v['0' + d] = static_cast<signed char>(d);
    for (int d = 0; d < 26; ++d) {
        v['a' + d] = static_cast<signed char>(10 + d);
        v['A' + d] = static_cast<signed char>(10 + d);
    }
    return v;
}
inline constexpr auto kDigitValues = makeDigitValues();

}  // namespace t1xlfd
