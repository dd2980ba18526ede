// The usual form of the entries that make up nearly all of a private part's text (/Subrs,
// /CharStrings, /Encoding), read from one piece of text with plain indexing: white space
// without comments, decimal numbers of at most 9 digits (no sign, no radix), plain RD and
// NP tokens. These are the steps the fast paths beside each entry's exact reading are
// made of. A recogniser that meets anything else, or the end of the piece, returns false
// having changed nothing, and the exact token-by-token code (FreeType's steps) reads the
// entry instead; on success it leaves the parser exactly where that code would. Each step
// is named after the call of the token code it stands for.
// WARNING: hot path, once or twice an entry; measured by bench/read_fonts.cpp.
#pragma once

#include <cstddef>

#include "ps_tokens.hpp"

namespace t1xlfd {

struct Piece {
    const unsigned char* s;
    std::size_t n;
    std::size_t i = 0;
};

// The index past the bytes from i on for which keep holds. Works on copies: a byte read
// through s could alias a Piece, which would reload it at every step.
template <class Keep>
std::size_t advance(const Piece& t, std::size_t i, Keep keep) {
    const unsigned char* const s = t.s;
    const std::size_t n = t.n;
    while (i < n && keep(s[i])) ++i;
    return i;
}

inline bool notDelim(unsigned char c) { return !isDelim(c); }

#if defined(__SSE2__)
// The first delimiter of the piece from `from` on, given mask, the candidates of the bytes
// from `from` to `tested` (bit k: byte from + k): a candidate up to ' ' that is no white
// space (a control byte inside a name) is passed to the byte loop, as is a name that runs
// beyond the bytes tested.
[[gnu::always_inline]] inline std::size_t delimiterAmong(const Piece& t, std::size_t from, unsigned mask,
                                                         std::size_t tested) {
    if (mask == 0) return advance(t, tested, notDelim);
    const std::size_t at = from + static_cast<std::size_t>(__builtin_ctz(mask));
    return isDelim(t.s[at]) ? at : advance(t, at + 1, notDelim);
}
#endif

// The index of the first delimiter from i on in the piece (its end when there is none), as
// advance(t, i, notDelim). The SSE2 build tests the first 32 bytes of the piece at once
// (read where a block of text was just decrypted into, they come straight from its two
// stores), the first 16 alone first, where most names end.
[[gnu::always_inline]] inline std::size_t delimiterFrom(const Piece& t, std::size_t i) {
#if defined(__SSE2__)
    if (t.n >= 32 && i < 32) {
        if (i < 16) {
            if (const unsigned first = delimiterCandidates(t.s) >> i; first != 0)
                return delimiterAmong(t, i, first, 16);
        }
        return delimiterAmong(t, i, (delimiterCandidates(t.s) | delimiterCandidates(t.s + 16) << 16) >> i, 32);
    }
#endif
    return advance(t, i, notDelim);
}

// The same as delimiterFrom, for a piece not just decrypted into (the cleartext, where the
// /Encoding entries mostly are): the SSE2 build tests the 16 bytes from i on at once, which
// hold a short name whole; a load there would straddle a block's two stores.
[[gnu::always_inline]] inline std::size_t delimiterInPlainFrom(const Piece& t, std::size_t i) {
#if defined(__SSE2__)
    if (t.n >= i + 16) return delimiterAmong(t, i, delimiterCandidates(t.s + i), i + 16);
#endif
    return advance(t, i, notDelim);
}

// skipSpaces: true when it stopped at a byte of the piece that starts no comment.
[[gnu::always_inline]] inline bool spaces(Piece& t) {
    t.i = advance(t, t.i, isSpace);
    return t.i < t.n && t.s[t.i] != '%';
}

// skipToken over a plain token (first byte no delimiter): true when its end is in the piece.
[[gnu::always_inline]] inline bool plainToken(Piece& t) {
    if (t.i >= t.n || isDelim(t.s[t.i])) return false;
    t.i = advance(t, t.i, notDelim);
    return t.i < t.n;
}

// toInt over 1..9 decimal digits (no saturation) followed by a byte of the piece that is
// no "#" (no radix number follows).
[[gnu::always_inline]] inline bool decimal(Piece& t, long& value) {
    if (!spaces(t)) return false;
    const unsigned char* const s = t.s;
    const std::size_t n = t.n;
    const std::size_t first = t.i;
    // One pass: a byte is a digit when it is 0..9 above '0' (an unsigned difference).
    std::size_t end = first;
    unsigned long v = 0;
    for (unsigned d; end < n && (d = static_cast<unsigned>(s[end]) - '0') < 10; ++end) v = v * 10 + d;
    if (end == first || end - first > 9 || end >= n || s[end] == '#') return false;
    t.i = end;
    value = static_cast<long>(v);
    return true;
}

// readBinaryData from "LEN RD " to the first byte of the data, the byte after RD's end.
[[gnu::always_inline]] inline bool binaryHead(Parser& p, Offset origin, Piece& t, long& size, Offset& data) {
    if (!spaces(t) || !isDigit(t.s[t.i]) || !decimal(t, size) || !spaces(t) || !plainToken(t)) return false;
    data = origin + static_cast<Offset>(t.i) + 1;
    return size < p.limit() - data;
}

// The digits of a decimal number of at most 5 at s (s holds at least 6 bytes): their
// count (0 when there are none or more) and value.
inline std::size_t shortDecimal(const unsigned char* s, long& value) {
    std::size_t k = 0;
    long v = 0;
    for (unsigned d; k < 6 && (d = static_cast<unsigned>(s[k]) - '0') < 10; ++k) v = v * 10 + static_cast<long>(d);
    value = v;
    return k < 6 ? k : 0;
}

// "RD " or "-| " at s[k] of a piece that starts at origin, then `size` bytes of binary data
// that end before the limit: true with data set to their first byte's offset.
inline bool strictBinaryHead(Parser& p, Offset origin, const unsigned char* s, std::size_t k, long size, Offset& data) {
    const bool rd = (s[k] == 'R' && s[k + 1] == 'D') || (s[k] == '-' && s[k + 1] == '|');
    if (!rd || s[k + 2] != ' ') return false;
    data = origin + static_cast<Offset>(k + 3);
    return size < p.limit() - data;
}

// A step is tried on a piece of one block first (a step rarely needs more; what is
// decrypted past the binary data's start is decrypted for nothing), then on a longer one.
inline constexpr Offset kShortPiece = static_cast<Offset>(kDecryptBlock);
// The longer piece: an entry's head whose name or white space runs past the first block
// (a glyph name of up to some 60 bytes); a longer one is read by the exact steps, which
// costs time only.
inline constexpr Offset kLongPiece = 80;

}  // namespace t1xlfd
