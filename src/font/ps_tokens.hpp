// PostScript tokens as FreeType's Type 1 parser reads them (psobjs.c, psconv.c): the steps
// over white space, comments, strings, procedures and names, integers in any radix, and the
// binary data behind "LEN RD". Each function is FreeType's, offset for pointer; where
// FreeType has a quirk, the quirk is kept and named. The position is a Parser over a Text;
// nothing reads past its limit.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "decrypted_text.hpp"
#include "ps_chars.hpp"
#include "simd_bytes.hpp"

namespace t1xlfd {

// A cursor over one Text with FreeType's parser error; the skip functions below are
// FreeType's, offset for pointer.
struct Parser {
    Text& text;
    Offset cur;
    bool error = false;

    unsigned char at(Offset o) { return text.at(o); }
    Offset limit() const { return text.limit; }
};

// Advances cur over the bytes for which keep holds, up to the limit; false when it stopped
// at a byte that does not keep.
// WARNING: hot loop, every byte of white space and names passes here; measured by
// bench/read_fonts.cpp.
template <class Keep>
bool advanceWhile(Parser& p, Offset& cur, Keep keep) {
    while (cur < p.limit()) {
        const auto v = p.text.view(cur);
        std::size_t k = 0;
        while (k < v.size() && keep(v[k])) ++k;
        cur += static_cast<Offset>(k);
        if (k < v.size()) return false;
    }
    return true;
}

// Runs of bytes that long scans pass over: keep(c) tells a byte to pass over; stops(s), in
// the SSE2 build, marks one bit a byte those of the 16 bytes at s that may stop the run (all
// that do, perhaps a few more, which keep() then passes over).
#if defined(__SSE2__)
// Of the 16 bytes at s, those up to ' ' and the ten specials: a superset of the delimiters
// (the bytes up to ' ' that are no white space are the rest), one bit a byte.
inline unsigned delimiterCandidates(const unsigned char* s) {
    const __m128i x = simd::load16(s);
    const auto is = [&](char c) { return simd::bytesEqual(x, c); };
    // Pairs one bit apart are one test: '(' ')', '<' '>', '[' '{', ']' '}'.
    const auto pair = [&](char bit, char c) {
        return _mm_cmpeq_epi8(_mm_or_si128(x, _mm_set1_epi8(bit)), _mm_set1_epi8(c));
    };
    const __m128i low = simd::bytesUpTo(x, ' ');
    const __m128i candidates =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(low, is('/')), _mm_or_si128(is('%'), pair(1, ')'))),
                     _mm_or_si128(pair(2, '>'), _mm_or_si128(pair(0x20, '{'), pair(0x20, '}'))));
    return simd::maskOf(candidates);
}

#endif

struct CommentBytes {  // a comment runs up to a newline
    static bool keep(unsigned char c) { return !isNewline(c); }
#if defined(__SSE2__)
    static unsigned stops(const unsigned char* s) {
        const __m128i x = simd::load16(s);
        return simd::maskOf(_mm_or_si128(simd::bytesEqual(x, '\n'), simd::bytesEqual(x, '\r')));
    }
#endif
};

struct StringBytes {  // inside a literal string
    static bool keep(unsigned char c) { return isStringPlain(c); }
#if defined(__SSE2__)
    static unsigned stops(const unsigned char* s) {
        const __m128i x = simd::load16(s);
        return simd::maskOf(
            _mm_or_si128(simd::bytesEqual(x, '\\'), _mm_or_si128(simd::bytesEqual(x, '('), simd::bytesEqual(x, ')'))));
    }
#endif
};

struct ProcedureBytes {  // inside a procedure
    static bool keep(unsigned char c) { return isProcedurePlain(c); }
#if defined(__SSE2__)
    static unsigned stops(const unsigned char* s) {
        const __m128i x = simd::load16(s);
        const __m128i braces = _mm_or_si128(simd::bytesEqual(x, '{'), simd::bytesEqual(x, '}'));
        return simd::maskOf(_mm_or_si128(_mm_or_si128(braces, simd::bytesEqual(x, '(')),
                                         _mm_or_si128(simd::bytesEqual(x, '<'), simd::bytesEqual(x, '%'))));
    }
#endif
};

struct TokenBytes {  // a name or number, up to a delimiter
    static bool keep(unsigned char c) { return !isDelim(c); }
#if defined(__SSE2__)
    static unsigned stops(const unsigned char* s) { return delimiterCandidates(s); }
#endif
};

// The offset of the first byte from k on among the n at s that Run::keep does not pass
// over, n when there is none: the SSE2 build tests 16 bytes a step.
template <class Run>
[[gnu::always_inline]] inline std::size_t passOver(const unsigned char* s, std::size_t n, std::size_t k) {
#if defined(__SSE2__)
    while (n - k >= 16) {
        const unsigned mask = Run::stops(s + k);
        if (mask == 0) {
            k += 16;
            continue;
        }
        k += static_cast<std::size_t>(__builtin_ctz(mask));
        if (!Run::keep(s[k])) return k;
        ++k;
    }
#endif
    while (k < n && Run::keep(s[k])) ++k;
    return k;
}

// advanceWhile over the bytes Run::keep passes over; the same result, a piece of text at a
// time.
// WARNING: hot loop, every byte of the text outside the usual entries passes here; measured
// by bench/read_fonts.cpp.
template <class Run>
bool advanceOver(Parser& p, Offset& cur) {
    while (cur < p.limit()) {
        const auto v = p.text.view(cur);
        const std::size_t k = passOver<Run>(v.data(), v.size(), 0);
        cur += static_cast<Offset>(k);
        if (k < v.size()) return false;
    }
    return true;
}

inline void skipComment(Parser& p, Offset& cur) { advanceOver<CommentBytes>(p, cur); }

// FreeType steps over the newline after a comment, so a comment at the very end leaves the
// cursor one past the limit; it is clamped here, which no later test can tell apart.
[[gnu::noinline]] inline void skipSpacesAndComments(Parser& p, Offset& cur) {
    while (!advanceWhile(p, cur, isSpace)) {
        if (p.at(cur) != '%') break;
        skipComment(p, cur);
        ++cur;
    }
    if (cur > p.limit()) cur = p.limit();
}

// FreeType's skip_spaces. Between tokens there is mostly no white space or one byte of it,
// and the byte after it is at hand: that is read here, inline, with the result
// skipSpacesAndComments would give (its view() would decrypt nothing, set no overflow);
// anything else goes to it.
// WARNING: hot path, before every token; measured by bench/read_fonts.cpp.
inline void skipSpaces(Parser& p, Offset& cur) {
    unsigned char c = 0;
    if (p.text.peek(cur, c)) {
        if (!isSpace(c)) {
            if (c != '%') return;
        } else if (p.text.peek(cur + 1, c) && !isSpace(c) && c != '%') {
            ++cur;
            return;
        }
    }
    skipSpacesAndComments(p, cur);
}

inline void skipSpaces(Parser& p) { skipSpaces(p, p.cur); }

inline bool isOctal(unsigned char c) { return c >= '0' && c <= '7'; }

// cur at '('; afterwards past the closing ')'. The bytes between those it acts on are
// passed over a piece of text at a time.
inline bool skipLiteralString(Parser& p, Offset& cur) {
    int embed = 0;
    while (!advanceOver<StringBytes>(p, cur)) {
        const unsigned char c = p.at(cur++);
        if (c == '\\') {
            if (cur == p.limit()) break;
            switch (p.at(cur)) {
                case 'n':
                case 'r':
                case 't':
                case 'b':
                case 'f':
                case '\\':
                case '(':
                case ')':
                    ++cur;
                    break;
                default:
                    for (int i = 0; i < 3 && cur < p.limit() && isOctal(p.at(cur)); ++i) ++cur;
            }
        } else if (c == '(') {
            ++embed;
        } else if (--embed == 0) {  // ')'
            return true;
        }
    }
    return false;
}

// cur at '<'; afterwards past the closing '>'. FreeType steps over the '<' and then over
// white space, comments and hex digits in any order, up to the first other byte.
inline bool skipHexString(Parser& p, Offset& cur) {
    ++cur;
    while (!advanceWhile(p, cur, isHexOrSpace) && p.at(cur) == '%') skipSpaces(p, cur);
    if (cur < p.limit() && p.at(cur) != '>') return false;
    ++cur;
    return true;
}

// The offset in v of the first byte that the procedure's scan must act on other than a
// brace, or of its closing brace; braces before it count in embed. v.size() when v runs out
// first.
// WARNING: hot loop, every byte of the procedures (/OtherSubrs) passes here; measured by
// bench/read_fonts.cpp.
inline std::size_t procedureStop(std::span<const unsigned char> v, int& embed) {
    for (std::size_t k = 0;; ++k) {
        k = passOver<ProcedureBytes>(v.data(), v.size(), k);
        if (k == v.size()) return k;
        if (v[k] == '{') {
            ++embed;
        } else if (v[k] != '}' || --embed == 0) {
            return k;
        }
    }
}

// cur at '{'. FreeType's loop steps once more after a string it skipped inside a
// procedure, so the byte after a ')' or '>' there is never looked at; kept. The bytes
// between those it acts on, braces too, are passed over a piece of text at a time.
inline bool skipProcedure(Parser& p, Offset& cur) {
    int embed = 0;
    while (cur < p.limit()) {
        const auto v = p.text.view(cur);
        const std::size_t k = procedureStop(v, embed);
        cur += static_cast<Offset>(k);
        if (k == v.size()) continue;
        bool ok = true;
        switch (v[k]) {
            case '}':  // the closing one
                ++cur;
                return true;
            case '(':
                ok = skipLiteralString(p, cur);
                break;
            case '<':
                ok = skipHexString(p, cur);
                break;
            default:  // '%'
                skipComment(p, cur);
                break;
        }
        ++cur;
        if (!ok) return false;
    }
    return false;
}

// One token; sets p.error like FreeType's ps_parser_skip_PS_token.
inline void skipToken(Parser& p) {
    const Offset start = p.cur;
    Offset cur = start;
    bool ok = true;
    skipSpaces(p, cur);
    if (cur < p.limit()) {
        const unsigned char c = p.at(cur);
        if (c == '[' || c == ']') {
            ++cur;
        } else if (c == '{') {
            ok = skipProcedure(p, cur);
        } else if (c == '(') {
            ok = skipLiteralString(p, cur);
        } else if (c == '<') {
            if (cur + 1 < p.limit() && p.at(cur + 1) == '<')
                cur += 2;
            else
                ok = skipHexString(p, cur);
        } else if (c == '>') {
            ++cur;
            if (cur >= p.limit() || p.at(cur) != '>')
                ok = false;
            else
                ++cur;
        } else {
            if (c == '/') ++cur;
            advanceOver<TokenBytes>(p, cur);
        }
    }
    // A self-delimiting byte where no token can start (')', '}'), met without spaces
    // before it, is an error; after spaces FreeType lets it pass.
    if (cur < p.limit() && cur == start) ok = false;
    if (cur > p.limit()) cur = p.limit();
    p.error = !ok;
    p.cur = cur;
}

// PostScript integer in base 2..36, saturated at 2^31 - 1 as FreeType's PS_Conv_Strtol;
// the cursor stays where it was when no digit could be read at all.
inline long strtol(Parser& p, Offset& cursor, long base) {
    Offset q = cursor;
    if (q >= p.limit()) return 0;
    if (base < 2 || base > 36) return 0;
    bool negative = false;
    if (p.at(q) == '-' || p.at(q) == '+') {
        negative = p.at(q) == '-';
        ++q;
        if (q == p.limit()) return 0;
        if (p.at(q) == '-' || p.at(q) == '+') return 0;
    }
    const long numLimit = 0x7FFFFFFFL / base;
    const long cLimit = 0x7FFFFFFFL % base;
    long num = 0;
    bool overflow = false;
    for (; q < p.limit(); ++q) {
        const unsigned char c = p.at(q);
        if (isSpace(c) || c >= 0x80) break;
        const long d = kDigitValues[c];
        if (d < 0 || d >= base) break;
        if (num > numLimit || (num == numLimit && d > cLimit))
            overflow = true;
        else
            num = num * base + d;
    }
    cursor = q;
    if (overflow) num = 0x7FFFFFFFL;
    return negative ? -num : num;
}

// FreeType's T1_ToInt: spaces, an integer, optionally "#" and digits in that radix.
inline long toInt(Parser& p) {
    skipSpaces(p);
    Offset q = p.cur;
    long num = strtol(p, q, 10);
    if (q == p.cur) return 0;
    if (q < p.limit() && p.at(q) == '#') {
        ++q;
        const Offset digits = q;
        num = strtol(p, q, num);
        if (q == digits) return 0;
    }
    p.cur = q;
    return num;
}

// "LEN RD <LEN bytes>" (RD or any token, "-|" usually): where the bytes begin and how many
// they are, the cursor left on RD's end; false, with the parser's error set, when there are
// none. FreeType demands that at least one byte follow them. A parser error met on the way
// stands too: the caller fails then, whatever is found.
inline bool findBinaryData(Parser& p, long& size, Offset& data) {
    skipSpaces(p);
    if (p.cur < p.limit() && isDigit(p.at(p.cur))) {
        const long s = toInt(p);
        skipToken(p);
        const Offset base = p.cur + 1;  // one white-space byte after RD
        if (s >= 0 && s < p.limit() - base) {
            data = base;
            size = s;
            return true;
        }
    }
    p.error = true;
    return false;
}

// The same, true only where no error was met: the bytes are then the caller's to pass over.
inline bool readBinaryHead(Parser& p, long& size, Offset& data) { return findBinaryData(p, size, data) && !p.error; }

// The same, passing over the bytes and leaving the cursor after them.
inline bool readBinaryData(Parser& p, long& size) {
    Offset data = 0;
    if (!findBinaryData(p, size, data)) return false;
    p.text.skipTo(data + size);
    p.cur = data + size;
    return !p.error;
}

inline bool tokenIs(Parser& p, Offset cur, std::string_view token) {
    const Offset n = static_cast<Offset>(token.size());
    if (cur + n > p.limit()) return false;
    for (Offset i = 0; i < n; ++i) {
        if (p.at(cur + i) != static_cast<unsigned char>(token[static_cast<std::size_t>(i)])) return false;
    }
    return true;
}

// FreeType's IS_PS_TOKEN: the word, then a delimiter or the end.
inline bool isWord(Parser& p, Offset cur, std::string_view token) {
    const Offset end = cur + static_cast<Offset>(token.size());
    return tokenIs(p, cur, token) && (end == p.limit() || (end < p.limit() && isDelim(p.at(end))));
}

}  // namespace t1xlfd
