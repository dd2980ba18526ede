// /Encoding: a named encoding, "N array ... dup CODE /name put ... def" or "[ /a /b ]", read
// as FreeType's parse_encoding (t1load.c) reads it; the usual entries first by the fast
// paths, which must leave the loader and the parser exactly as that exact reading would.
#include <cstring>
#include <string_view>

#include "loader.hpp"
#include "usual_form.hpp"

namespace t1xlfd {
namespace {

// The names are kept only for a visitor that is told them: the table is 64 KiB, and a
// page of it is touched by every 16 codes set.
void setEncodingEntry(Loader& l, int code, std::string_view name) {
    const bool notdef = name == ".notdef";
    l.encodingLength[static_cast<std::size_t>(code)] = notdef ? 0 : static_cast<std::uint8_t>(name.size());
    if (!notdef && l.visitor.encoding != nullptr)
        std::memcpy(l.encodingName[static_cast<std::size_t>(code)].data(), name.data(), name.size());
}

// One step of the loop of an "N array" encoding, as the loop below takes it, in its usual
// form: a plain token other than "def..." ("dup", "put"), or "CODE /name" with a code in
// range; each with the white space after it. False, nothing changed, for anything else;
// else n counts the entry and cur is left where that loop leaves it.
// WARNING: hot path, three times an encoding entry not in the usual bytes; measured by
// bench/read_fonts.cpp.
bool fastEncodingStep(Loader& l, Parser& p, long& n, long count, long arraySize, Offset& cur) {
    const Offset origin = p.cur;
    const auto v = p.text.view(origin, kShortPiece);
    Piece t{v.data(), v.size()};
    const unsigned char c = t.s[0];
    if (!isDigit(c)) {
        if (t.n < 3 || std::memcmp(t.s, "def", 3) == 0 || !plainToken(t) || !spaces(t)) return false;
        cur = origin;
        p.cur = origin + static_cast<Offset>(t.i);
        return true;
    }
    long code = 0;
    if (!decimal(t, code) || !spaces(t) || t.s[t.i] != '/' || n >= count) return false;
    const std::size_t name = ++t.i;
    if (origin + static_cast<Offset>(name) + 1 >= p.limit() || !plainToken(t)) return false;
    const std::size_t nameEnd = t.i;
    if (!spaces(t)) return false;
    if (n < arraySize) {
        if (code >= arraySize) return false;
        setEncodingEntry(
            l, static_cast<int>(code),
            std::string_view(reinterpret_cast<const char*>(t.s + name), std::min(nameEnd - name, kMaxGlyphName)));
    }
    ++n;
    cur = origin + static_cast<Offset>(name);
    p.cur = origin + static_cast<Offset>(t.i);
    return true;
}

// The three steps of one entry exactly as Type 1 fonts mostly write it, "dup CODE /name put"
// with one space between the tokens (or none before the name) and one byte of white space
// after: checked by plain comparisons, reading the bytes as fastEncodingStep does in three
// steps; anything else is left to it.
// WARNING: hot path, once an encoding entry; measured by bench/read_fonts.cpp.
bool strictEncodingEntry(Loader& l, Parser& p, long& n, long count, long arraySize, Offset& cur) {
    const Offset origin = p.cur;
    const auto v = p.text.view(origin, static_cast<Offset>(kShortPiece));
    const Piece t{v.data(), v.size()};
    const unsigned char* const s = t.s;
    if (t.n < 12 || std::memcmp(s, "dup ", 4) != 0 || n >= count) return false;
    long code = 0;
    const std::size_t digits = shortDecimal(s + 4, code);
    if (digits == 0) return false;
    const std::size_t slash = s[4 + digits] == ' ' ? 4 + digits + 1 : 4 + digits;  // "65 /A" or "65/A"
    if (s[slash] != '/') return false;
    const std::size_t name = slash + 1;
    if (origin + static_cast<Offset>(name) + 1 >= p.limit() || isDelim(s[name])) return false;
    const std::size_t nameEnd = delimiterInPlainFrom(t, name);
    if (t.n < nameEnd + 6 || s[nameEnd] != ' ' || std::memcmp(s + nameEnd + 1, "put", 3) != 0) return false;
    const unsigned char after = s[nameEnd + 5];
    if (!isSpace(s[nameEnd + 4]) || isSpace(after) || after == '%') return false;
    if (n < arraySize) {
        if (code >= arraySize) return false;
        setEncodingEntry(
            l, static_cast<int>(code),
            std::string_view(reinterpret_cast<const char*>(s + name), std::min(nameEnd - name, kMaxGlyphName)));
    }
    ++n;
    cur = origin + static_cast<Offset>(nameEnd + 1);  // where the "put" step began
    p.cur = origin + static_cast<Offset>(nameEnd + 5);
    return true;
}

}  // namespace

// The value of /Encoding, the parser past the key.
bool parseEncoding(Loader& l, Parser& p) {
    skipSpaces(p);
    if (p.cur >= p.limit()) return fail(l, p, reason::kBadEncoding);
    const unsigned char first = p.at(p.cur);
    if (!isDigit(first) && first != '[') {
        struct Named {
            std::string_view word;
            EncodingKind kind;
        };
        static constexpr Named kNamed[] = {
            {"StandardEncoding", EncodingKind::Standard},
            {"ExpertEncoding", EncodingKind::Expert},
            {"ISOLatin1Encoding", EncodingKind::IsoLatin1},
        };
        for (const Named& n : kNamed) {
            // FreeType takes the name only with room for it and one byte more before the
            // end of the dictionary.
            const auto room = static_cast<Offset>(n.word.size() + 1);
            if (p.cur + room < p.limit() && tokenIs(p, p.cur, n.word)) {
                l.encoding = n.kind;
                return true;
            }
        }
        return true;  // anything else is ignored
    }
    long count = 256;
    const bool onlyImmediates = first == '[';
    if (onlyImmediates)
        ++p.cur;
    else
        count = toInt(p);
    // FreeType allocates the array: a negative size fails, more than 256 are cut.
    if (count < 0) return fail(l, p, reason::kBadEncoding);
    const long arraySize = count > 256 ? 256 : count;
    skipSpaces(p);
    if (p.cur >= p.limit()) return true;

    l.encodingSize = static_cast<int>(arraySize);
    l.encodingLength.fill(0);
    long n = 0;
    skipSpaces(p);
    Offset cur = p.cur;
    while (p.cur < p.limit()) {
        if (!onlyImmediates &&
            (strictEncodingEntry(l, p, n, count, arraySize, cur) || fastEncodingStep(l, p, n, count, arraySize, cur)))
            continue;
        cur = p.cur;
        const unsigned char c = p.at(cur);
        if (c == 'd' && cur + 3 < p.limit() && p.at(cur + 1) == 'e' && p.at(cur + 2) == 'f' && isDelim(p.at(cur + 3))) {
            cur += 3;
            break;
        }
        if (c == ']') {
            ++cur;
            break;
        }
        if (isDigit(c) || onlyImmediates) {
            long code = n;
            if (!onlyImmediates) {
                code = toInt(p);
                skipSpaces(p);
                if (cur == p.cur) return fail(l, p, reason::kBadEncoding);
            }
            cur = p.cur;
            if (cur + 2 < p.limit() && p.at(cur) == '/' && n < count) {
                ++cur;
                p.cur = cur;
                skipToken(p);
                if (p.cur >= p.limit() || p.error) {
                    if (p.error) return fail(l, p, reason::kBadToken);
                    return true;
                }
                if (n < arraySize) {
                    if (code < 0 || code >= arraySize) return fail(l, p, reason::kBadEncoding);
                    const std::size_t len = copyName(p, cur, p.cur, l.name.data());
                    setEncodingEntry(l, static_cast<int>(code), std::string_view(l.name.data(), len));
                }
                ++n;
            } else if (onlyImmediates) {
                // Not a Type 1 encoding array (FreeType's guard against an endless loop).
                return fail(l, p, reason::kBadEncoding);
            }
        } else {
            skipToken(p);
            if (p.error) return fail(l, p, reason::kBadToken);
        }
        skipSpaces(p);
    }
    l.encoding = EncodingKind::Own;
    p.cur = cur;
    return true;
}

}  // namespace t1xlfd
