// /Subrs: "N array dup I LEN RD <bytes> NP ..." or an empty "[ ]", read as FreeType's
// parse_subrs (t1load.c) reads it; nothing is kept, but its checks decide whether the font
// loads. The usual entries are read first by the fast paths, which must leave the parser
// exactly where that exact reading would.
#include <cstring>

#include "loader.hpp"
#include "usual_form.hpp"

namespace t1xlfd {
namespace {

// The head of one /Subrs entry: "dup INDEX LEN RD " from t.i on, in a piece that starts at
// origin; its binary data is passed over.
struct SubrHead {
    long index = 0;
    long size = 0;
};

bool subrHead(Parser& p, Offset origin, Piece& t, SubrHead& head) {
    const std::size_t start = t.i;
    if (origin + static_cast<Offset>(start) + 4 >= p.limit()) return false;
    if (t.n - start < 4 || std::memcmp(t.s + start, "dup", 3) != 0 || !isSpace(t.s[start + 3])) return false;
    t.i = start + 3;
    Offset data = 0;
    if (!spaces(t) || !isDigit(t.s[t.i]) || !decimal(t, head.index) || !binaryHead(p, origin, t, head.size, data))
        return false;
    p.text.skipTo(data + head.size);
    p.cur = data + head.size;
    return true;
}

// The tail of one entry and the head of the next exactly as Type 1 fonts mostly write them,
// " NP\ndup INDEX LEN RD " or "|\ndup INDEX LEN -| ", one space between the tokens, numbers
// of 1 to 5 digits: checked by plain comparisons where fastSubrTail and subrHead scan. It
// reads the bytes the same way they do; anything else is left to them. True with the
// entry's head and the offset of its binary data, nothing moved.
constexpr std::size_t kStrictRoom = 28;  // the longest such text with 5-digit numbers, and more
static_assert(kStrictRoom <= kDecryptBlock, "the lean loop hands over one block");

// Inlined into the lean loop, where a call an entry cost about a tenth of its instructions.
[[gnu::always_inline]] inline bool strictSubrTailAndHead(Parser& p, Offset origin, const Piece& t, SubrHead& head,
                                                         Offset& data) {
    if (t.n < kStrictRoom) return false;
    const unsigned char* const s = t.s;
    std::size_t k = s[0] == ' ' ? 1 : 0;  // the binary data may end right before the token
    if (std::memcmp(s + k, "NP\ndup ", 7) == 0)
        k += 7;
    else if (std::memcmp(s + k, "|\ndup ", 6) == 0)
        k += 6;
    else
        return false;
    if (origin + static_cast<Offset>(k) >= p.limit()) return false;  // subrHead's room for "dup" and a byte
    const std::size_t indexDigits = shortDecimal(s + k, head.index);
    if (indexDigits == 0 || s[k + indexDigits] != ' ') return false;
    k += indexDigits + 1;
    const std::size_t sizeDigits = shortDecimal(s + k, head.size);
    if (sizeDigits == 0 || s[k + sizeDigits] != ' ') return false;
    k += sizeDigits + 1;
    return strictBinaryHead(p, origin, s, k, head.size, data);
}

bool fastSubrHead(Parser& p, Offset want, SubrHead& head) {
    const Offset origin = p.cur;
    const auto v = p.text.view(origin, want);
    Piece t{v.data(), v.size()};
    return subrHead(p, origin, t, head);
}

// The tail of one /Subrs entry: the NP token and the white space after it, when no "put"
// follows; then, in the same piece, the next entry's head when it is there in its usual
// form (next tells whether it was read).
bool fastSubrTail(Parser& p, Offset want, SubrHead& nextHead, bool& next) {
    const Offset origin = p.cur;
    const auto v = p.text.view(origin, want);
    Piece t{v.data(), v.size()};
    Offset data = 0;
    next = strictSubrTailAndHead(p, origin, t, nextHead, data);
    if (next) {
        p.text.skipTo(data + nextHead.size);
        p.cur = data + nextHead.size;
        return true;
    }
    if (!spaces(t) || !plainToken(t) || !spaces(t)) return false;
    if (t.n - t.i < 3 || std::memcmp(t.s + t.i, "put", 3) == 0) return false;
    p.cur = origin + static_cast<Offset>(t.i);
    next = subrHead(p, origin, t, nextHead);
    return true;
}

// The tail of one entry, read as FreeType reads it: "NP", "|" or "noaccess", then "put"
// if it follows.
bool exactSubrTail(Loader& l, Parser& p) {
    skipToken(p);
    if (p.error) return fail(l, p, reason::kBadToken);
    skipSpaces(p);
    if (p.cur + 4 < p.limit() && tokenIs(p, p.cur, "put")) {
        skipToken(p);
        skipSpaces(p);
    }
    return true;
}

}  // namespace

bool parseSubrs(Loader& l, Parser& p) {
    skipSpaces(p);
    if (p.cur < p.limit() && p.at(p.cur) == '[') {
        skipToken(p);
        skipSpaces(p);
        if (p.cur >= p.limit() || p.at(p.cur) != ']') return fail(l, p, reason::kBadSubrs);
        return true;
    }
    long count = toInt(p);
    if (count < 0) return fail(l, p, reason::kBadSubrs);
    // "More than 8 bytes a subr": a larger count is cut and the indices are then taken
    // as keys of a hash, the running number standing for them.
    if (p.limit() >= p.cur && count > (p.limit() - p.cur) >> 3) {
        count = static_cast<long>((p.limit() - p.cur) >> 3);
        l.subrsHashed = true;
    }
    skipToken(p);  // "array"
    if (p.error) return fail(l, p, reason::kBadToken);
    skipSpaces(p);
    if (l.subrsLoaded == 0) l.subrsCapacity = count;

    // FreeType checks each entry only while no /Subrs was loaded before; what it checks
    // stays the same over the loop.
    const bool check = l.subrsLoaded == 0;
    const bool hashed = l.subrsHashed;
    const long lenIV = l.lenIV;
    const long capacity = l.subrsCapacity;
    // FreeType's checks of entry i, once its tail was read.
    const auto fits = [&](const SubrHead& head, long i) {
        const long index = hashed ? i : head.index;
        return !check || ((lenIV < 0 || head.size >= lenIV) && index >= 0 && index < capacity);
    };
    // An entry's tail and the next one's head are mostly read in one go: nextHead holds
    // that head when haveNext. The lean loop reads such pairs one after the other, then
    // the fast paths and the exact reading take over.
    SubrHead nextHead;
    bool haveNext = false;
    for (long i = 0;; ++i) {
        SubrHead head;
        if (haveNext) {
            head = nextHead;
        } else if (!fastSubrHead(p, kShortPiece, head) && !fastSubrHead(p, kLongPiece, head)) {
            if (p.cur + 4 >= p.limit() || !tokenIs(p, p.cur, "dup")) break;
            skipToken(p);
            head.index = toInt(p);
            if (!readBinaryData(p, head.size)) return fail(l, p, reason::kSubrPastEnd);
        }
        bool misfit = false;
        p.cur = p.text.passEntries(p.cur, [&](const unsigned char* block, Offset origin, Offset& end) {
            SubrHead next;
            Offset data = 0;
            if (!strictSubrTailAndHead(p, origin, Piece{block, kDecryptBlock}, next, data)) return false;
            if (!fits(head, i)) return !(misfit = true);
            head = next;
            ++i;
            end = data + next.size;
            return true;
        });
        if (misfit) return fail(l, p, reason::kBadSubrs);
        if (!fastSubrTail(p, kShortPiece, nextHead, haveNext) && !exactSubrTail(l, p)) return false;
        if (!fits(head, i)) return fail(l, p, reason::kBadSubrs);
    }
    if (l.subrsLoaded == 0) l.subrsLoaded = l.subrsCapacity;
    return true;
}

}  // namespace t1xlfd
