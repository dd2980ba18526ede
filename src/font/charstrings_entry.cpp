// /CharStrings: "N dict dup begin /name LEN RD <bytes> ND ... end", read as FreeType's
// parse_charstrings (t1load.c) reads it: each glyph name is reported in file order. The
// usual entries are read first by the fast paths, which must leave the parser exactly
// where that exact reading would and report the same names.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "loader.hpp"
#include "usual_form.hpp"

namespace t1xlfd {
namespace {

// A glyph is measured where its lenIV is at most this (FreeType's fonts have 4, some 0 or -1).
constexpr std::size_t kMaxLenIVMeasured = 16;

// Steps of the /CharStrings loop: plain tokens that are not "def" or "end" ("ND", "|-",
// "noaccess"), each one step of that loop, then a glyph "/name LEN RD " whose binary data
// is passed over. True when it took at least one step; step.glyph tells whether the last
// was a glyph.
struct CharStringStep {
    bool glyph = false;
    std::string_view name;  // in the text's ring; valid until more is decrypted
    long size = 0;
    Offset data = 0;  // where its binary data begins; the caller passes over it
};

// The steps from the end of one glyph's binary data to the next one's exactly as Type 1
// fonts mostly write them, " ND\n/name LEN RD " or "|-\n/name LEN -| ", one space between
// the tokens: checked by plain comparisons where the loop below scans, reading the bytes
// the same way it does; anything else is left to that loop. True with the glyph's name and
// size in step and the offset of its binary data, nothing moved. Inlined into the lean loop,
// where a call a glyph cost about a tenth of its instructions.
[[gnu::always_inline]] inline bool strictCharStringSteps(Parser& p, Offset origin, const Piece& t, CharStringStep& step,
                                                         Offset& data) {
    const unsigned char* const s = t.s;
    if (t.n < 5) return false;
    std::size_t k = s[0] == ' ' ? 1 : 0;  // the binary data may end right before the token
    if (std::memcmp(s + k, "ND\n/", 4) != 0 && std::memcmp(s + k, "|-\n/", 4) != 0) return false;
    const std::size_t start = k + 3;  // the "/"
    if (origin + static_cast<Offset>(start) + 2 >= p.limit()) return false;
    const std::size_t nameEnd = delimiterFrom(t, start + 1);
    // " LEN RD " with up to 5 digits, and the byte after the digits.
    if (t.n < nameEnd + 12 || s[nameEnd] != ' ') return false;
    const std::size_t digits = shortDecimal(s + nameEnd + 1, step.size);
    const std::size_t rd = nameEnd + 1 + digits + 1;
    if (digits == 0 || s[rd - 1] != ' ' || !strictBinaryHead(p, origin, s, rd, step.size, data)) return false;
    step.glyph = true;
    step.name =
        std::string_view(reinterpret_cast<const char*>(s + start + 1), std::min(nameEnd - start - 1, kMaxGlyphName));
    return true;
}

bool fastCharStringSteps(Parser& p, Offset want, CharStringStep& step) {
    const Offset origin = p.cur;
    const auto v = p.text.view(origin, want);
    Piece t{v.data(), v.size()};
    if (strictCharStringSteps(p, origin, t, step, step.data)) return true;
    step.glyph = false;
    bool moved = false;
    for (;;) {
        if (!spaces(t)) return moved;
        const std::size_t start = t.i;
        if (t.s[start] == '/') break;
        if (t.n - start < 3 || std::memcmp(t.s + start, "def", 3) == 0 || std::memcmp(t.s + start, "end", 3) == 0 ||
            !plainToken(t)) {
            return moved;
        }
        moved = true;
        p.cur = origin + static_cast<Offset>(t.i);
    }
    const std::size_t start = t.i;
    t.i = delimiterFrom(t, start + 1);
    const std::size_t nameEnd = t.i;
    if (nameEnd >= t.n || origin + static_cast<Offset>(start) + 2 >= p.limit()) return moved;
    if (!binaryHead(p, origin, t, step.size, step.data)) return moved;
    step.glyph = true;
    step.name =
        std::string_view(reinterpret_cast<const char*>(t.s + start + 1), std::min(nameEnd - start - 1, kMaxGlyphName));
    return true;
}

// The advance width of a measured glyph whose binary data, size bytes, begins at data: its
// first bytes decrypted (the eexec layer by the text, then the charstring's own with 4330
// unless lenIV is negative), the lenIV leading ones dropped. The usual "sbx wx hsbw" takes
// a few bytes: the first kShortHead are tried before the most the width may need. Only the
// first glyph of a name counts.
constexpr std::size_t kShortHead = 12;

// The bytes of a glyph's binary data that measuring it reads: the lenIV leading ones it
// drops, then the head it parses, `end` in all; end 0 when there is nothing to measure (the
// glyph measured already, its data shorter than lenIV, a lenIV above kMaxLenIVMeasured).
struct MeasuredHead {
    std::size_t skip = 0;
    std::size_t end = 0;
};

[[gnu::always_inline]] inline MeasuredHead measuredHead(const Loader& l, int slot, long size) {
    if (l.visitor.widths->known[static_cast<std::size_t>(slot)]) return {};
    const std::size_t skip = l.lenIV > 0 ? static_cast<std::size_t>(l.lenIV) : 0;
    if (skip > kMaxLenIVMeasured || size <= 0 || static_cast<std::size_t>(size) <= skip) return {};
    return {skip, std::min(static_cast<std::size_t>(size), skip + kCharstringHead)};
}

// Measures the glyph from its first `end` decrypted bytes: true, its width stored, when
// they hold it.
[[gnu::always_inline]] inline bool measureFrom(const Loader& l, int slot, const unsigned char* plain, std::size_t skip,
                                               std::size_t end) {
    std::int32_t width = 0;
    if (!advanceWidthOf(std::span<const unsigned char>(plain + skip, end - skip), width)) return false;
    AdvanceWidths& widths = *l.visitor.widths;
    widths.width[static_cast<std::size_t>(slot)] = width;
    widths.known.set(static_cast<std::size_t>(slot));
    return true;
}

void measureGlyph(const Loader& l, Parser& p, int slot, Offset data, long size) {
    const MeasuredHead head = measuredHead(l, slot, size);
    if (head.end == 0) return;
    std::array<unsigned char, kMaxLenIVMeasured + kCharstringHead> plain;
    std::uint16_t r = kCharstringKey;
    std::size_t decrypted = 0;
    const auto decryptUpTo = [&](std::size_t end) {
        const auto v = p.text.view(data + static_cast<Offset>(decrypted), static_cast<Offset>(end - decrypted));
        for (std::size_t k = 0; decrypted < end; ++decrypted, ++k) {
            const unsigned char c = k < v.size() ? v[k] : p.at(data + static_cast<Offset>(decrypted));
            plain[decrypted] = l.lenIV >= 0 ? decryptByte(c, r) : c;
        }
    };
    for (const std::size_t end : {std::min(head.end, head.skip + kShortHead), head.end}) {
        if (end <= decrypted) continue;
        decryptUpTo(end);
        if (measureFrom(l, slot, plain.data(), head.skip, end)) return;
    }
}

// The same in the lean loop, from the bytes of the glyph's binary data that its block holds
// already decrypted, `available` of them: true when that was enough (the glyph measured,
// or not measurable, as measureGlyph would leave it), false when more bytes are needed.
// A one-letter glyph's usual entry leaves some 16 bytes of its block to its data, more than
// lenIV and "sbx wx hsbw" take.
bool measureInBlock(const Loader& l, int slot, const unsigned char* bytes, std::size_t available, long size) {
    const MeasuredHead head = measuredHead(l, slot, size);
    if (head.end == 0) return true;
    const std::size_t have = std::min(available, head.end);
    if (have <= head.skip) return false;
    std::array<unsigned char, kMaxLenIVMeasured + kCharstringHead> plain;
    static_assert(kShortPiece == static_cast<Offset>(kDecryptBlock), "the block's bytes fit one decryptBlock");
    if (l.lenIV >= 0)
        decryptBlock(kCharstringKey, bytes, have, plain.data());
    else
        std::memcpy(plain.data(), bytes, have);
    return measureFrom(l, slot, plain.data(), head.skip, have) || have == head.end;
}

// Passes over a glyph's binary data, measuring it first when it is asked for.
void passGlyphData(const Loader& l, Parser& p, int slot, Offset data, long size) {
    if (slot >= 0) measureGlyph(l, p, slot, data, size);
    p.text.skipTo(data + size);
    p.cur = data + size;
}

}  // namespace

// /CharStrings: "N dict dup begin /name LEN RD <bytes> ND ... end". Each name is reported
// the first time a /CharStrings is read; a second non-empty one fails in FreeType.
bool parseCharStrings(Loader& l, Parser& p) {
    const Offset start = p.cur;
    long declared = toInt(p);
    if (declared < 0) return fail(l, p, reason::kBadCharStrings);
    // "More than 8 bytes a glyph": a larger count is cut.
    if (declared > (p.limit() - start) >> 3) declared = static_cast<long>((p.limit() - start) >> 3);
    if (declared == 0 || p.error) return true;
    const bool first = l.glyphs == 0;
    if (first) l.charStringsSeen = true;
    // FreeType's name table holds the declared count, one for an added /.notdef and
    // five for fonts that hold a few more glyphs than they declare.
    const long capacity = declared + 1 + 5;

    // Widths are measured in the first /CharStrings alone, as its names are reported.
    const MeasuredGlyphs* const measured = first ? l.visitor.measured : nullptr;
    if (measured != nullptr) l.visitor.widths->known.reset();
    const auto slotOf = [measured](std::string_view name) { return measured != nullptr ? measured->slotOf(name) : -1; };

    long n = 0;
    // A glyph read: FreeType's checks, then the report.
    const auto accept = [&](std::string_view name, long size) {
        if (n >= capacity) return fail(l, p, reason::kTooManyGlyphs);
        if (name == ".notdef") l.hasNotdef = true;
        if (l.lenIV >= 0 && n < declared + 5 && size <= l.lenIV) return fail(l, p, reason::kBadCharStrings);
        if (l.visitor.glyph != nullptr) l.visitor.glyph(l.visitor.context, name);
        ++n;
        return true;
    };
    for (;;) {
        // The lean loop reads the usual glyphs one after the other (the same strict reading
        // as the fast path's first step), then the fast paths and the exact reading take over.
        // A glyph to measure is measured from the bytes of its block; where they are too few,
        // the loop stops before it: its data is passed over without being decrypted.
        bool refused = false;
        p.cur = p.text.passEntries(p.cur, [&](const unsigned char* block, Offset origin, Offset& end) {
            CharStringStep step;
            Offset data = 0;
            if (!strictCharStringSteps(p, origin, Piece{block, kDecryptBlock}, step, data)) return false;
            const int slot = slotOf(step.name);
            if (slot >= 0 && !measureInBlock(l, slot, block + (data - origin),
                                             static_cast<std::size_t>(origin + kShortPiece - data), step.size))
                return false;
            end = data + step.size;
            if (first && !accept(step.name, step.size)) return !(refused = true);
            return true;
        });
        if (refused) return false;
        CharStringStep step;
        if (fastCharStringSteps(p, kShortPiece, step) || fastCharStringSteps(p, kLongPiece, step)) {
            if (!step.glyph) continue;
            const int slot = slotOf(step.name);
            if (first && !accept(step.name, step.size)) return false;
            passGlyphData(l, p, slot, step.data, step.size);
            continue;
        }
        skipSpaces(p);
        const Offset cur = p.cur;
        if (cur >= p.limit()) break;
        if (cur + 3 < p.limit() && isDelim(p.at(cur + 3))) {
            // "def" before any glyph belongs to "/CharStrings N dict def ... CharStrings begin".
            if (tokenIs(p, cur, "def") && n != 0) break;
            if (tokenIs(p, cur, "end")) break;
        }
        skipToken(p);
        if (p.cur >= p.limit()) return fail(l, p, reason::kCharstringPastEnd);
        if (p.error) return fail(l, p, reason::kBadToken);
        if (p.at(cur) != '/') continue;
        if (cur + 2 >= p.limit()) return fail(l, p, reason::kCharstringPastEnd);
        const Offset nameEnd = p.cur;
        const std::size_t len = copyName(p, cur + 1, nameEnd, l.name.data());
        if (p.text.overflow) return fail(l, p, reason::kTokenTooLong);
        long size = 0;
        Offset data = 0;
        if (!readBinaryHead(p, size, data)) return fail(l, p, reason::kCharstringPastEnd);
        const std::string_view name(l.name.data(), len);
        if (first && !accept(name, size)) return false;
        passGlyphData(l, p, slotOf(name), data, size);
    }
    if (n == 0) return fail(l, p, reason::kNoGlyphs);
    l.glyphs = static_cast<int>(n);
    return true;
}

}  // namespace t1xlfd
