// PostScript values as FreeType's Type 1 loader reads them when it loads a field: a token
// whole (ps_parser_to_token), the elements of an array (ps_parser_to_token_array), numbers
// in fixed point (PS_Conv_ToFixed) and arrays of them (ps_tofixedarray), from psobjs.c and
// psconv.c; and the fixed-point arithmetic of ftcalc.c that /FontMatrix is checked with.
// Each function is FreeType's, offset for pointer, with its quirks kept; FreeType narrows
// its parser's limit to a token and back, which NarrowedLimit does here.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "ps_tokens.hpp"

namespace t1xlfd {

// FreeType's FT_Fixed, 16.16, in a long as on the 64-bit systems FreeType is built for.
using Fixed = long;

enum class TokenType { None, Any, String, Array, Key };

struct Token {
    TokenType type = TokenType::None;
    Offset start = 0;
    Offset limit = 0;
};

// The parser's limit set to `limit` for the scope, as FreeType sets parser->limit to a
// token's end and back. The bytes up to it were all read already (a token that ends there
// was scanned), so nothing is decrypted while the limit is narrowed.
class NarrowedLimit {
public:
    NarrowedLimit(Parser& p, Offset limit) : text_(p.text), saved_(p.text.limit) { text_.limit = limit; }
    ~NarrowedLimit() { text_.limit = saved_; }
    NarrowedLimit(const NarrowedLimit&) = delete;
    NarrowedLimit& operator=(const NarrowedLimit&) = delete;

private:
    Text& text_;
    Offset saved_;
};

// FreeType's ps_parser_to_token: a string, a procedure or an array whole, or the next
// token; None when it does not end (an unbalanced string or procedure, a token error, an
// array open up to the limit). The cursor moves past what was read. FreeType's array scan
// steps token by token and stops at the parser's error, which may stand from before.
inline Token toToken(Parser& p) {
    Token token;
    bool ended = false;
    skipSpaces(p);
    Offset cur = p.cur;
    if (cur >= p.limit()) return token;
    switch (p.at(cur)) {
        case '(':
            token.type = TokenType::String;
            token.start = cur;
            ended = skipLiteralString(p, cur);
            break;
        case '{':
            token.type = TokenType::Array;
            token.start = cur;
            ended = skipProcedure(p, cur);
            break;
        case '[': {
            token.type = TokenType::Array;
            token.start = cur++;
            int embed = 1;
            p.cur = cur;
            skipSpaces(p);
            cur = p.cur;
            while (cur < p.limit() && !p.error) {
                const unsigned char c = p.at(cur);
                if (c == '[') {
                    ++embed;
                } else if (c == ']' && --embed <= 0) {
                    ++cur;
                    ended = true;
                    break;
                }
                p.cur = cur;
                skipToken(p);
                skipSpaces(p);
                cur = p.cur;
            }
            break;
        }
        default:
            token.start = cur;
            token.type = p.at(cur) == '/' ? TokenType::Key : TokenType::Any;
            skipToken(p);
            cur = p.cur;
            ended = !p.error;
    }
    if (ended) {
        token.limit = cur;
    } else {
        token = Token{};
    }
    p.cur = cur;
    return token;
}

// FreeType's ps_parser_to_token_array: for an array token, its elements (the first
// `max` kept in tokens) and their count; -1 for any other token. The cursor ends past the
// token.
inline int toTokenArray(Parser& p, Token* tokens, int max) {
    const Token master = toToken(p);
    if (master.type != TokenType::Array) return -1;
    const Offset after = p.cur;
    int count = 0;
    {
        NarrowedLimit inside(p, master.limit - 1);
        p.cur = master.start + 1;
        while (p.cur < p.limit()) {
            const Token element = toToken(p);
            if (element.type == TokenType::None) break;
            if (count < max) tokens[count] = element;
            ++count;
        }
    }
    p.cur = after;
    return count;
}

// FreeType's PS_Conv_ToInt: an integer, optionally "#" and digits in that radix; the
// cursor moves past it, and stays when there is none.
inline long convToInt(Parser& p, Offset& cursor) {
    Offset q = cursor;
    long num = strtol(p, q, 10);
    if (q == cursor) return 0;
    if (q < p.limit() && p.at(q) == '#') {
        ++q;
        const Offset digits = q;
        num = strtol(p, q, num);
        if (q == digits) return 0;
    }
    cursor = q;
    return num;
}

// FreeType's FT_DivFix (its 64-bit form): a * 0x10000 / b, rounded; 0x7FFFFFFF for b == 0.
inline Fixed divFix(Fixed a, Fixed b) {
    int sign = 1;
    auto ua = static_cast<std::uint64_t>(a);
    auto ub = static_cast<std::uint64_t>(b);
    if (a < 0) ua = 0u - ua, sign = -sign;
    if (b < 0) ub = 0u - ub, sign = -sign;
    const std::uint64_t q = ub > 0 ? ((ua << 16) + (ub >> 1)) / ub : 0x7FFFFFFFu;
    const auto result = static_cast<Fixed>(q);
    return sign < 0 ? static_cast<Fixed>(0ul - static_cast<unsigned long>(result)) : result;
}

// FreeType's PS_Conv_ToFixed: a number in fixed point, scaled by 10^powerTen, with its
// limits (integral parts above 0x7FFF overflow to 0x7FFFFFFF, exponents beyond +-1000, a
// result too small is 0). The cursor moves past the number; it stays where no digit could
// be read, but for a sign alone, which it passes.
inline Fixed convToFixed(Parser& p, Offset& cursor, long powerTen) {
    Offset q = cursor;
    Fixed integral = 0;
    long decimal = 0;
    long divider = 1;
    bool negative = false;
    bool overflow = false;
    bool underflow = false;
    if (q >= p.limit()) return 0;
    if (p.at(q) == '-' || p.at(q) == '+') {
        negative = p.at(q) == '-';
        ++q;
        if (q == p.limit()) return 0;
        if (p.at(q) == '-' || p.at(q) == '+') return 0;
    }
    if (p.at(q) != '.') {
        const Offset digits = q;
        integral = convToInt(p, q);
        if (q == digits) return 0;
        if (integral > 0x7FFF)
            overflow = true;
        else
            integral = static_cast<Fixed>(static_cast<std::uint32_t>(integral) << 16);
    }
    if (q < p.limit() && p.at(q) == '.') {
        for (++q; q < p.limit(); ++q) {
            const unsigned char c = p.at(q);
            if (isSpace(c) || c >= 0x80) break;
            const long d = kDigitValues[c];
            if (d < 0 || d >= 10) break;
            if (divider < 0xCCCCCCCL && decimal < 0xCCCCCCCL) {
                decimal = decimal * 10 + d;
                if (integral == 0 && powerTen > 0)
                    --powerTen;
                else
                    divider *= 10;
            }
        }
    }
    if (q + 1 < p.limit() && (p.at(q) == 'e' || p.at(q) == 'E')) {
        ++q;
        const Offset digits = q;
        const long exponent = convToInt(p, q);
        if (q == digits) return 0;
        if (exponent > 1000)
            overflow = true;
        else if (exponent < -1000)
            underflow = true;
        else
            powerTen += exponent;
    }
    cursor = q;
    if (integral == 0 && decimal == 0) return 0;
    if (underflow && !overflow) return 0;
    if (!overflow) {
        for (; powerTen > 0 && !overflow; --powerTen) {
            if (integral >= 0xCCCCCCCL) {
                overflow = true;
                break;
            }
            integral *= 10;
            if (decimal >= 0xCCCCCCCL) {
                if (divider == 1) {
                    overflow = true;
                    break;
                }
                divider /= 10;
            } else {
                decimal *= 10;
            }
        }
    }
    if (!overflow) {
        for (; powerTen < 0; ++powerTen) {
            integral /= 10;
            if (divider < 0xCCCCCCCL)
                divider *= 10;
            else
                decimal /= 10;
            if (integral == 0 && decimal == 0) return 0;
        }
        if (decimal != 0) integral += divFix(decimal, divider);
    } else {
        integral = 0x7FFFFFFFL;
    }
    return negative ? -integral : integral;
}

// FreeType's ps_tofixedarray from cursor: "[...]" or "{...}" up to its end, or one number;
// the count of numbers read (the first max stored in values, when there are values; with
// values, reading stops after max), -1 at anything that is no number. A byte 0 where no
// array opened ends it as a closing bracket would (FreeType compares with the ender it
// has, 0).
inline int toFixedArray(Parser& p, Offset& cursor, int max, Fixed* values, long powerTen) {
    Offset cur = cursor;
    int count = 0;
    if (cur < p.limit()) {
        const unsigned char first = p.at(cur);
        const unsigned char ender = first == '[' ? ']' : first == '{' ? '}' : 0;
        if (ender != 0) ++cur;
        while (cur < p.limit()) {
            skipSpaces(p, cur);
            if (cur >= p.limit()) break;
            if (p.at(cur) == ender) {
                ++cur;
                break;
            }
            if (values != nullptr && count >= max) break;
            const Offset before = cur;
            const Fixed value = convToFixed(p, cur, powerTen);
            if (values != nullptr) values[count] = value;
            if (cur == before) {
                count = -1;
                break;
            }
            ++count;
            if (ender == 0) break;
        }
    }
    cursor = cur;
    return count;
}

// FreeType's FT_Matrix_Check: whether the 2x2 matrix can be inverted without the
// arithmetic losing it (its values scaled to at most 23170, and its determinant not too
// small beside them).
inline bool matrixIsUsable(Fixed xx, Fixed xy, Fixed yx, Fixed yy) {
    Fixed m[4] = {xx, xy, yx, yy};
    Fixed maxValue = 0;
    Fixed leastNonZero = 0x7FFFFFFFFFFFFFFFL;
    for (Fixed v : m) {
        const Fixed a = std::labs(v);
        if (a > maxValue) maxValue = a;
        if (a != 0 && a < leastNonZero) leastNonZero = a;
    }
    if (maxValue > 0x7FFFFFFFL) return false;
    if (maxValue > 23170) {
        const Fixed scale = divFix(maxValue, 23170);
        if (divFix(leastNonZero, scale) == 0) return false;
        for (Fixed& v : m) v = divFix(v, scale);
    }
    const Fixed determinant = std::labs(m[0] * m[3] - m[1] * m[2]);
    const Fixed squares = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3];
    return determinant != 0 && squares / determinant <= 50;
}

}  // namespace t1xlfd
