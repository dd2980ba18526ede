// Whole-font reading. The PostScript scanning below follows FreeType's Type 1 parser token
// for token (psobjs.c, psconv.c, t1load.c, t1parse.c) because the X server decides with it
// which fonts load; where FreeType has a quirk, the quirk is kept and named.
#include "font/font_program.hpp"

#include "font/pfb.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "font/eexec.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace t1xlfd::font {
namespace {

using Offset = std::int64_t;

// ---------------------------------------------------------------- character classes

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
constexpr auto kClasses = makeClasses();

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
constexpr auto kDigitValues = makeDigitValues();

// ---------------------------------------------------------------- the encrypted bytes

// Cipher bytes in order, handed out as contiguous pieces: PFB binary segments one after
// the other, the rest of a binary PFA, or the hex digits of a PFA decoded a block at a time.
class CipherSource {
public:
    enum class Kind { Segments, Binary, Hex };

    void init(std::span<const unsigned char> file, Kind kind, std::size_t pos) {
        file_ = file;
        kind_ = kind;
        pos_ = pos;
        segmentLeft_ = 0;
        hexFirst_ = hexLast_ = 0;
    }

    // At most max next cipher bytes; the caller never asks beyond the counted length.
    std::span<const unsigned char> next(std::size_t max) {
        switch (kind_) {
            case Kind::Binary: {
                const std::size_t n = std::min(max, file_.size() - pos_);
                const auto piece = file_.subspan(pos_, n);
                pos_ += n;
                return piece;
            }
            case Kind::Segments: {
                // Segment headers were checked before: each is 0x80 0x02 and a length in range.
                while (segmentLeft_ == 0 && pos_ + 6 <= file_.size()) {
                    segmentLeft_ = readLength(pos_ + 2);
                    pos_ += 6;
                }
                const std::size_t n = std::min({max, segmentLeft_, file_.size() - pos_});
                const auto piece = file_.subspan(pos_, n);
                pos_ += n;
                segmentLeft_ -= n;
                return piece;
            }
            case Kind::Hex:
                if (hexFirst_ == hexLast_) decodeHexBlock();
                const std::size_t n = std::min(max, hexLast_ - hexFirst_);
                const auto piece = std::span<const unsigned char>(hexBlock_.data() + hexFirst_, n);
                hexFirst_ += n;
                return piece;
        }
        return {};
    }

    // Where the memory of the pieces handed out begins: the bytes from there up to a piece
    // may be read (the file, or the block of decoded hex digits the piece lies in).
    const unsigned char* readableFrom() const { return kind_ == Kind::Hex ? hexBlock_.data() : file_.data(); }

    std::size_t readLength(std::size_t at) const {
        return std::size_t{file_[at]} | std::size_t{file_[at + 1]} << 8 | std::size_t{file_[at + 2]} << 16 |
               std::size_t{file_[at + 3]} << 24;
    }

private:
    // As FreeType's hex decoder: white space (NUL and form feed included) between digits is
    // skipped, the first other non-hex byte ends the data, an odd last digit is padded.
    void decodeHexBlock() {
        std::size_t w = 0;
        unsigned pad = 1;
        while (w < hexBlock_.size() && pos_ < file_.size()) {
            const unsigned char c = file_[pos_];
            if (isSpace(c)) {
                ++pos_;
                continue;
            }
            if (!isHex(c)) break;
            ++pos_;
            pad = pad << 4 | static_cast<unsigned>(kDigitValues[c]);
            if (pad & 0x100) {
                hexBlock_[w++] = static_cast<unsigned char>(pad);
                pad = 1;
            }
        }
        // Only the last block can end on an odd digit: a full block stops between bytes.
        if (pad != 1) hexBlock_[w++] = static_cast<unsigned char>(pad << 4);
        hexFirst_ = 0;
        hexLast_ = w;
    }

    std::span<const unsigned char> file_;
    Kind kind_ = Kind::Binary;
    std::size_t pos_ = 0;
    std::size_t segmentLeft_ = 0;
    std::array<unsigned char, 4096> hexBlock_;
    std::size_t hexFirst_ = 0, hexLast_ = 0;
};

// ---------------------------------------------------------------- text being parsed

// The text one dictionary is parsed from, addressed by offset: either plain bytes in
// memory (the cleartext part) or the decrypted private part, decrypted lazily a block of
// kDecryptBlock bytes at a time into a ring that keeps the last kWindow bytes. Skipping
// binary data moves the key without decrypting; a block may reach a few bytes into the
// binary data after "RD ", which costs nothing more than the block and changes nothing
// (the cipher runs on through charstrings and text alike).
class Text {
public:
    static constexpr std::size_t kWindow = 1 << 16;

    void initPlain(std::span<const unsigned char> bytes) {
        bytes_ = bytes.data();
        mask_ = ~std::size_t{0};
        limit = static_cast<Offset>(bytes.size());
        frontier_ = limit;
        window_ = limit;
    }

    void initCipher(CipherSource* source, std::size_t length) {
        bytes_ = ring_.data();
        mask_ = kWindow - 1;
        source_ = source;
        pending_ = {};
        limit = static_cast<Offset>(length);
        frontier_ = 0;
        window_ = static_cast<Offset>(kWindow);
        key_ = kEexecKey;
        overflow = false;
    }

    // The byte at o, 0 <= o < limit.
    // WARNING: hot path, called for every byte the parser looks at; measured by
    // bench/read_fonts.cpp.
    unsigned char at(Offset o) {
        if (o >= frontier_) [[unlikely]] {
            decryptThrough(o);
        } else if (frontier_ - o > window_) [[unlikely]] {
            overflow = true;
            return ' ';
        }
        return bytes_[static_cast<std::size_t>(o) & mask_];
    }

    // The bytes from o on that are at hand in one piece (at least one, o < limit): what
    // scanning loops walk without a call a byte. A byte out of the window reads as ' ',
    // as at() has it.
    std::span<const unsigned char> view(Offset o) {
        if (o >= frontier_) {
            decryptThrough(o);
            if (o >= frontier_) return {&kOutOfWindow, 1};  // the source ran dry, as at()
        } else if (frontier_ - o > window_) {
            overflow = true;
            return {&kOutOfWindow, 1};
        }
        const std::size_t at = static_cast<std::size_t>(o) & mask_;
        const auto ahead = static_cast<std::size_t>(frontier_ - o);
        return {bytes_ + at, bytes_ == ring_.data() ? std::min(ahead, kWindow - at) : ahead};
    }

    // The same, with the text up to `want` bytes from o decrypted first where there is so much.
    std::span<const unsigned char> view(Offset o, Offset want) {
        if (bytes_ == ring_.data()) {
            const Offset last = std::min(limit - 1, o + want - 1);
            if (last >= frontier_) decryptThrough(last);
        }
        return view(o);
    }

    // Binary data up to o will not be read: pass over it.
    void skipTo(Offset o) {
        if (bytes_ != ring_.data() || o <= frontier_) return;
        while (frontier_ < o) {
            const auto piece = take(static_cast<std::size_t>(o - frontier_));
            if (piece.empty()) break;
            key_ = skipKey(key_, piece.data(), piece.size(),
                           static_cast<std::size_t>(piece.data() - source_->readableFrom()));
            frontier_ += static_cast<Offset>(piece.size());
        }
        frontier_ = o;
    }

    Offset limit = 0;
    bool overflow = false;

private:
    // The next at most max cipher bytes. The source is asked for all it has in one piece
    // up to the private part's end (never beyond: past the last binary segment of a PFB
    // lies the next segment's header), and that piece is handed out bit by bit.
    std::span<const unsigned char> take(std::size_t max) {
        if (pending_.empty()) pending_ = source_->next(static_cast<std::size_t>(limit - frontier_));
        const auto piece = pending_.first(std::min(max, pending_.size()));
        pending_ = pending_.subspan(piece.size());
        return piece;
    }

    // Decrypts block after block until the byte at o is there.
    void decryptThrough(Offset o) {
        while (frontier_ <= o) {
            const auto want = std::min<Offset>(static_cast<Offset>(kDecryptBlock), limit - frontier_);
            const auto piece = take(static_cast<std::size_t>(want));
            if (piece.empty()) return;
            const std::size_t at = static_cast<std::size_t>(frontier_) & (kWindow - 1);
            // The ring has kDecryptBlock bytes to spare at its end; what lands there wraps.
            key_ = decryptBlock(key_, piece.data(), piece.size(), ring_.data() + at);
            if (at + piece.size() > kWindow)
                std::memcpy(ring_.data(), ring_.data() + kWindow, at + piece.size() - kWindow);
            // FreeType reads the four leading random bytes as spaces.
            for (Offset i = frontier_; i < 4 && i < frontier_ + static_cast<Offset>(piece.size()); ++i) {
                ring_[static_cast<std::size_t>(i)] = ' ';
            }
            frontier_ += static_cast<Offset>(piece.size());
        }
    }

    static constexpr unsigned char kOutOfWindow = ' ';

    const unsigned char* bytes_ = nullptr;
    std::size_t mask_ = 0;
    CipherSource* source_ = nullptr;
    std::span<const unsigned char> pending_;  // taken from the source, not yet passed
    Offset frontier_ = 0;
    Offset window_ = 0;
    std::uint16_t key_ = kEexecKey;
    std::array<unsigned char, kWindow + kDecryptBlock> ring_;
};

// ---------------------------------------------------------------- PostScript tokens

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
inline __m128i load16(const unsigned char* s) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)); }
inline __m128i bytesAre(__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); }
inline unsigned bitsOf(__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }

// Of the 16 bytes at s, those up to ' ' and the ten specials: a superset of the delimiters
// (the bytes up to ' ' that are no white space are the rest), one bit a byte.
inline unsigned delimiterCandidates(const unsigned char* s) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const auto is = [&](char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    // Pairs one bit apart are one test: '(' ')', '<' '>', '[' '{', ']' '}'.
    const auto pair = [&](char bit, char c) {
        return _mm_cmpeq_epi8(_mm_or_si128(x, _mm_set1_epi8(bit)), _mm_set1_epi8(c));
    };
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(' ')), x);
    const __m128i candidates =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(low, is('/')), _mm_or_si128(is('%'), pair(1, ')'))),
                     _mm_or_si128(pair(2, '>'), _mm_or_si128(pair(0x20, '{'), pair(0x20, '}'))));
    return static_cast<unsigned>(_mm_movemask_epi8(candidates));
}

#endif

struct CommentBytes {  // a comment runs up to a newline
    static bool keep(unsigned char c) { return !isNewline(c); }
#if defined(__SSE2__)
    static unsigned stops(const unsigned char* s) {
        const __m128i x = load16(s);
        return bitsOf(_mm_or_si128(bytesAre(x, '\n'), bytesAre(x, '\r')));
    }
#endif
};

struct StringBytes {  // inside a literal string
    static bool keep(unsigned char c) { return isStringPlain(c); }
#if defined(__SSE2__)
    static unsigned stops(const unsigned char* s) {
        const __m128i x = load16(s);
        return bitsOf(_mm_or_si128(bytesAre(x, '\\'), _mm_or_si128(bytesAre(x, '('), bytesAre(x, ')'))));
    }
#endif
};

struct ProcedureBytes {  // inside a procedure
    static bool keep(unsigned char c) { return isProcedurePlain(c); }
#if defined(__SSE2__)
    static unsigned stops(const unsigned char* s) {
        const __m128i x = load16(s);
        const __m128i braces = _mm_or_si128(bytesAre(x, '{'), bytesAre(x, '}'));
        return bitsOf(
            _mm_or_si128(_mm_or_si128(braces, bytesAre(x, '(')), _mm_or_si128(bytesAre(x, '<'), bytesAre(x, '%'))));
    }
#endif
};

struct TokenBytes {  // a name or number, up to a delimiter
    static bool keep(unsigned char c) { return !isDelim(c); }
#if defined(__SSE2__)
    static unsigned stops(const unsigned char* s) { return delimiterCandidates(s); }
#endif
};

// advanceWhile over the bytes Run::keep passes over; the same result, 16 bytes a step.
// WARNING: hot loop, every byte of the text outside the usual entries passes here; measured
// by bench/read_fonts.cpp.
template <class Run>
bool advanceOver(Parser& p, Offset& cur) {
    while (cur < p.limit()) {
        const auto v = p.text.view(cur);
        const unsigned char* const s = v.data();
        const std::size_t n = v.size();
        std::size_t k = 0;
#if defined(__SSE2__)
        while (n - k >= 16) {
            const unsigned mask = Run::stops(s + k);
            if (mask == 0) {
                k += 16;
                continue;
            }
            k += static_cast<std::size_t>(__builtin_ctz(mask));
            if (!Run::keep(s[k])) break;
            ++k;
        }
#endif
        while (k < n && Run::keep(s[k])) ++k;
        cur += static_cast<Offset>(k);
        if (k < n) return false;
    }
    return true;
}

void skipComment(Parser& p, Offset& cur) { advanceOver<CommentBytes>(p, cur); }

// FreeType steps over the newline after a comment, so a comment at the very end leaves the
// cursor one past the limit; it is clamped here, which no later test can tell apart.
void skipSpaces(Parser& p, Offset& cur) {
    while (!advanceWhile(p, cur, isSpace)) {
        if (p.at(cur) != '%') break;
        skipComment(p, cur);
        ++cur;
    }
    if (cur > p.limit()) cur = p.limit();
}

void skipSpaces(Parser& p) { skipSpaces(p, p.cur); }

bool isOctal(unsigned char c) { return c >= '0' && c <= '7'; }

// cur at '('; afterwards past the closing ')'. The bytes between those it acts on are
// passed over a piece of text at a time.
bool skipLiteralString(Parser& p, Offset& cur) {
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
bool skipHexString(Parser& p, Offset& cur) {
    ++cur;
    while (!advanceWhile(p, cur, isHexOrSpace) && p.at(cur) == '%') skipSpaces(p, cur);
    if (cur < p.limit() && p.at(cur) != '>') return false;
    ++cur;
    return true;
}

// cur at '{'. FreeType's loop steps once more after a string it skipped inside a
// procedure, so the byte after a ')' or '>' there is never looked at; kept. The bytes
// between those it acts on are passed over a piece of text at a time.
bool skipProcedure(Parser& p, Offset& cur) {
    int embed = 0;
    bool ok = true;
    for (; ok && !advanceOver<ProcedureBytes>(p, cur); ++cur) {
        switch (p.at(cur)) {
            case '{':
                ++embed;
                break;
            case '}':
                if (--embed == 0) {
                    ++cur;
                    return true;
                }
                break;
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
    }
    return false;
}

// One token; sets p.error like FreeType's ps_parser_skip_PS_token.
void skipToken(Parser& p) {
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
long strtol(Parser& p, Offset& cursor, long base) {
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
long toInt(Parser& p) {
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

// "LEN RD <LEN bytes>" (RD or any token, "-|" usually): passes over the bytes and leaves
// the cursor after them. FreeType demands that at least one byte follow them.
bool readBinaryData(Parser& p, long& size) {
    skipSpaces(p);
    if (p.cur < p.limit() && isDigit(p.at(p.cur))) {
        const long s = toInt(p);
        skipToken(p);
        const Offset base = p.cur + 1;  // one white-space byte after RD
        if (s >= 0 && s < p.limit() - base) {
            p.text.skipTo(base + s);
            p.cur = base + s;
            size = s;
            return !p.error;
        }
    }
    p.error = true;
    return false;
}

bool tokenIs(Parser& p, Offset cur, std::string_view token) {
    const Offset n = static_cast<Offset>(token.size());
    if (cur + n > p.limit()) return false;
    for (Offset i = 0; i < n; ++i) {
        if (p.at(cur + i) != static_cast<unsigned char>(token[static_cast<std::size_t>(i)])) return false;
    }
    return true;
}

// FreeType's IS_PS_TOKEN: the word, then a delimiter or the end.
bool isWord(Parser& p, Offset cur, std::string_view token) {
    const Offset end = cur + static_cast<Offset>(token.size());
    return tokenIs(p, cur, token) && (end == p.limit() || (end < p.limit() && isDelim(p.at(end))));
}

// ---------------------------------------------------------------- usual entries, fast

// The entries of /Subrs and /CharStrings make up nearly all of the private part's text.
// Their usual form is read here from one piece of decrypted text with plain indexing:
// white space without comments, decimal numbers of at most 9 digits (no sign, no radix),
// plain RD and NP tokens. A recogniser that meets anything else, or the end of the piece,
// returns false having changed nothing, and the token-by-token code below (FreeType's
// steps) reads the entry instead. On success it leaves the parser exactly where that code
// would. Each step is named after the call of the token code it stands for.
// WARNING: hot path, once or twice an entry; measured by bench/read_fonts.cpp.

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

bool notDelim(unsigned char c) { return !isDelim(c); }

// The index of the first delimiter from i on in the piece (its end when there is none), as
// advance(t, i, notDelim). The SSE2 build tests the first 32 bytes of the piece at once
// (read where a block of text was just decrypted into, they come straight from its two
// stores); a candidate byte up to ' ' that is no white space (a control byte inside a
// name) is then passed to the byte loop, as is a name that runs beyond them.
[[gnu::always_inline]] inline std::size_t delimiterFrom(const Piece& t, std::size_t i) {
#if defined(__SSE2__)
    if (t.n >= 32 && i < 32) {
        const unsigned mask = (delimiterCandidates(t.s) | delimiterCandidates(t.s + 16) << 16) >> i;
        if (mask == 0) return advance(t, 32, notDelim);
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
        return isDelim(t.s[at]) ? at : advance(t, at + 1, notDelim);
    }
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

// Steps of the /CharStrings loop: plain tokens that are not "def" or "end" ("ND", "|-",
// "noaccess"), each one step of that loop, then a glyph "/name LEN RD " whose binary data
// is passed over. True when it took at least one step; step.glyph tells whether the last
// was a glyph.
struct CharStringStep {
    bool glyph = false;
    std::string_view name;  // in the text's ring; valid until more is decrypted
    long size = 0;
};

// The digits of a decimal number of at most 5 at s (s holds at least 6 bytes): their
// count (0 when there are none or more) and value.
std::size_t shortDecimal(const unsigned char* s, long& value) {
    std::size_t k = 0;
    long v = 0;
    for (unsigned d; k < 6 && (d = static_cast<unsigned>(s[k]) - '0') < 10; ++k) v = v * 10 + static_cast<long>(d);
    value = v;
    return k < 6 ? k : 0;
}

// "RD " or "-| " at s[k] of a piece that starts at origin, then `size` bytes of binary data
// that end before the limit: passes over them. False, with nothing moved, otherwise.
bool strictBinaryData(Parser& p, Offset origin, const unsigned char* s, std::size_t k, long size) {
    const bool rd = (s[k] == 'R' && s[k + 1] == 'D') || (s[k] == '-' && s[k + 1] == '|');
    if (!rd || s[k + 2] != ' ') return false;
    const Offset data = origin + static_cast<Offset>(k + 3);
    if (size >= p.limit() - data) return false;
    p.text.skipTo(data + size);
    p.cur = data + size;
    return true;
}

// The steps from the end of one glyph's binary data to the next one's exactly as Type 1
// fonts mostly write them, " ND\n/name LEN RD " or "|-\n/name LEN -| ", one space between
// the tokens: checked by plain comparisons where the loop below scans, reading the bytes
// the same way it does; anything else is left to that loop.
bool strictCharStringSteps(Parser& p, Offset origin, const Piece& t, CharStringStep& step) {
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
    if (digits == 0 || s[rd - 1] != ' ' || !strictBinaryData(p, origin, s, rd, step.size)) return false;
    step.glyph = true;
    step.name =
        std::string_view(reinterpret_cast<const char*>(s + start + 1), std::min(nameEnd - start - 1, kMaxGlyphName));
    return true;
}

bool fastCharStringSteps(Parser& p, Offset want, CharStringStep& step) {
    const Offset origin = p.cur;
    const auto v = p.text.view(origin, want);
    Piece t{v.data(), v.size()};
    if (strictCharStringSteps(p, origin, t, step)) return true;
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
    Offset data = 0;
    if (!binaryHead(p, origin, t, step.size, data)) return moved;
    step.glyph = true;
    step.name =
        std::string_view(reinterpret_cast<const char*>(t.s + start + 1), std::min(nameEnd - start - 1, kMaxGlyphName));
    p.text.skipTo(data + step.size);
    p.cur = data + step.size;
    return true;
}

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
// " NP\ndup INDEX LEN RD " or "|\ndup INDEX LEN -| ", one space between the tokens:
// checked by plain comparisons where fastSubrTail and subrHead scan. It reads the bytes
// the same way they do; anything else is left to them.
constexpr std::size_t kStrictRoom = 28;  // the longest such text with 5-digit numbers

bool strictSubrTailAndHead(Parser& p, Offset origin, const Piece& t, SubrHead& head) {
    if (t.n < kStrictRoom) return false;
    const unsigned char* const s = t.s;
    std::size_t k = s[0] == ' ' ? 1 : 0;  // the binary data may end right before the token
    if (std::memcmp(s + k, "NP\ndup ", 7) == 0)
        k += 7;
    else if (std::memcmp(s + k, "|\ndup ", 6) == 0)
        k += 6;
    else
        return false;
    if (origin + static_cast<Offset>(k - 4) + 4 >= p.limit()) return false;  // subrHead's room for "dup"
    const std::size_t indexDigits = shortDecimal(s + k, head.index);
    if (indexDigits == 0 || s[k + indexDigits] != ' ') return false;
    k += indexDigits + 1;
    const std::size_t sizeDigits = shortDecimal(s + k, head.size);
    if (sizeDigits == 0 || s[k + sizeDigits] != ' ') return false;
    k += sizeDigits + 1;
    return strictBinaryData(p, origin, s, k, head.size);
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
    next = strictSubrTailAndHead(p, origin, t, nextHead);
    if (next) return true;
    if (!spaces(t) || !plainToken(t) || !spaces(t)) return false;
    if (t.n - t.i < 3 || std::memcmp(t.s + t.i, "put", 3) == 0) return false;
    p.cur = origin + static_cast<Offset>(t.i);
    next = subrHead(p, origin, t, nextHead);
    return true;
}

// A step is tried on a piece of one block first (a step rarely needs more; what is
// decrypted past the binary data's start is decrypted for nothing), then on a longer one.
constexpr Offset kShortPiece = static_cast<Offset>(kDecryptBlock);
constexpr Offset kLongPiece = 80;

// ---------------------------------------------------------------- the loader

struct Loader {
    // Not an aggregate: the name tables are filled before they are read, never zeroed.
    explicit Loader(const FontVisitor& v) : visitor(v) {}

    const FontVisitor& visitor;
    const char* reason = nullptr;

    bool privateSeen = false;
    bool fontDirectoryAfterPrivate = false;
    long lenIV = 4;

    EncodingKind encoding = EncodingKind::None;
    int encodingSize = 0;
    std::array<std::uint8_t, 256> encodingLength;  // 0: .notdef
    std::array<std::array<char, kMaxGlyphName>, 256> encodingName;

    bool charStringsSeen = false;  // FreeType's "charstrings table initialised"
    int glyphs = 0;                // FreeType's loader->num_glyphs
    bool hasNotdef = false;

    bool subrsHashed = false;
    long subrsLoaded = 0;  // FreeType's loader->num_subrs
    long subrsCapacity = 0;

    std::array<char, kMaxGlyphName> name;
};

bool fail(Loader& l, Parser& p, const char* why) {
    if (l.reason == nullptr) l.reason = why;
    p.error = true;
    return false;
}

// Copies the name at [from, to) cut to kMaxGlyphName into dest; returns its length.
std::size_t copyName(Parser& p, Offset from, Offset to, char* dest) {
    std::size_t n = 0;
    for (Offset o = from; o < to && n < kMaxGlyphName; ++o) dest[n++] = static_cast<char>(p.at(o));
    return n;
}

void setEncodingEntry(Loader& l, int code, std::string_view name) {
    const bool notdef = name == ".notdef";
    l.encodingLength[static_cast<std::size_t>(code)] = notdef ? 0 : static_cast<std::uint8_t>(name.size());
    if (!notdef) std::memcpy(l.encodingName[static_cast<std::size_t>(code)].data(), name.data(), name.size());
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
    const std::size_t nameEnd = delimiterFrom(t, name);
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

// /Encoding: a named encoding, "N array ... dup CODE /name put ... def" or "[ /a /b ]".
bool parseEncoding(Loader& l, Parser& p) {
    skipSpaces(p);
    if (p.cur >= p.limit()) return fail(l, p, reason::kBadEncoding);
    const unsigned char first = p.at(p.cur);
    if (!isDigit(first) && first != '[') {
        struct Named {
            std::string_view word;
            Offset room;
            EncodingKind kind;
        };
        static constexpr Named kNamed[] = {
            {"StandardEncoding", 17, EncodingKind::Standard},
            {"ExpertEncoding", 15, EncodingKind::Expert},
            {"ISOLatin1Encoding", 18, EncodingKind::IsoLatin1},
        };
        for (const Named& n : kNamed) {
            if (p.cur + n.room < p.limit() && tokenIs(p, p.cur, n.word)) {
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

// /Subrs: "N array dup I LEN RD <bytes> NP ..." or an empty "[ ]"; nothing is kept.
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

    // An entry's tail and the next one's head are mostly read in one go: nextHead holds
    // that head when haveNext.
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
        long index = head.index;
        const long size = head.size;
        if (!fastSubrTail(p, kShortPiece, nextHead, haveNext)) {
            skipToken(p);  // "NP", "|" or "noaccess"
            if (p.error) return fail(l, p, reason::kBadToken);
            skipSpaces(p);
            if (p.cur + 4 < p.limit() && tokenIs(p, p.cur, "put")) {
                skipToken(p);
                skipSpaces(p);
            }
        }
        if (l.subrsHashed) index = i;
        if (l.subrsLoaded != 0) continue;
        if (l.lenIV >= 0 && size < l.lenIV) return fail(l, p, reason::kBadSubrs);
        if (index < 0 || index >= l.subrsCapacity) return fail(l, p, reason::kBadSubrs);
    }
    if (l.subrsLoaded == 0) l.subrsLoaded = l.subrsCapacity;
    return true;
}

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
        CharStringStep step;
        if (fastCharStringSteps(p, kShortPiece, step) || fastCharStringSteps(p, kLongPiece, step)) {
            if (step.glyph && first && !accept(step.name, step.size)) return false;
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
        if (!readBinaryData(p, size)) return fail(l, p, reason::kCharstringPastEnd);
        if (first && !accept(std::string_view(l.name.data(), len), size)) return false;
    }
    if (n == 0) return fail(l, p, reason::kNoGlyphs);
    l.glyphs = static_cast<int>(n);
    return true;
}

// The keywords acted upon, with the dictionary FreeType takes each from; any other
// keyword changes nothing that this reader reports.
enum class Keyword { Encoding, Subrs, CharStrings, Private, LenIV };
struct KeywordRow {
    std::string_view name;
    Keyword keyword;
    bool inPrivate;  // read only after /Private was seen, else only before
};
constexpr KeywordRow kKeywords[] = {
    {"Encoding", Keyword::Encoding, false},
    {"Subrs", Keyword::Subrs, true},
    {"CharStrings", Keyword::CharStrings, true},
    {"Private", Keyword::Private, false},
    {"lenIV", Keyword::LenIV, true},
};

// The immediate name at [from, from + len) was just read; false on a fatal error.
bool actOnKeyword(Loader& l, Parser& p, Offset from, Offset len) {
    for (const KeywordRow& row : kKeywords) {
        if (static_cast<Offset>(row.name.size()) != len || !tokenIs(p, from, row.name)) continue;
        if (row.inPrivate != l.privateSeen) return true;
        // In a synthetic font the base font after FontDirectory only lends its CharStrings.
        if (l.fontDirectoryAfterPrivate && row.keyword != Keyword::CharStrings) return true;
        switch (row.keyword) {
            case Keyword::Encoding:
                return parseEncoding(l, p);
            case Keyword::Subrs:
                return parseSubrs(l, p);
            case Keyword::CharStrings:
                return parseCharStrings(l, p);
            case Keyword::Private:
                l.privateSeen = true;
                return true;
            case Keyword::LenIV: {
                Parser value{p.text, p.cur};
                l.lenIV = toInt(value);
                return true;
            }
        }
    }
    return true;
}

// FreeType's parse_dict over one dictionary (the cleartext, then the private part): the
// keywords that decide the glyph names and the encoding are acted upon, everything else
// is passed over token by token. Stops at "eexec" or "closefile".
bool parseDict(Loader& l, Parser& p) {
    Offset startBinary = 0;
    bool haveInteger = false;
    skipSpaces(p);
    while (p.cur < p.limit()) {
        if (p.text.overflow) return fail(l, p, reason::kTokenTooLong);
        const Offset cur = p.cur;
        const unsigned char c = p.at(cur);
        if (isWord(p, cur, "eexec") || isWord(p, cur, "closefile")) break;
        if (isWord(p, cur, "FontDirectory")) {
            if (l.privateSeen) l.fontDirectoryAfterPrivate = true;
            p.cur += 13;
        } else if (isDigit(c)) {
            startBinary = cur;
            skipToken(p);
            if (p.error) return fail(l, p, reason::kBadToken);
            haveInteger = true;
        } else if (haveInteger && cur + 6 < p.limit() &&
                   ((c == 'R' && p.at(cur + 1) == 'D') || (c == '-' && p.at(cur + 1) == '|'))) {
            // Binary data outside /Subrs and /CharStrings.
            p.cur = startBinary;
            long size = 0;
            if (!readBinaryData(p, size)) return fail(l, p, reason::kBinaryPastEnd);
            haveInteger = false;
        } else if (c == '/' && cur + 2 < p.limit()) {
            p.cur = cur + 1;
            skipToken(p);
            if (p.error) return fail(l, p, reason::kBadToken);
            const Offset len = p.cur - (cur + 1);
            if (len > 0 && len < 22 && p.cur < p.limit() && !actOnKeyword(l, p, cur + 1, len)) return false;
            haveInteger = false;
        } else {
            skipToken(p);
            if (p.error) return fail(l, p, reason::kBadToken);
            haveInteger = false;
        }
        skipSpaces(p);
    }
    if (p.text.overflow) return fail(l, p, reason::kTokenTooLong);
    return true;
}

// ---------------------------------------------------------------- the container

// Where the dictionaries are: the cleartext one (for a PFA the whole file, as FreeType
// parses it, up to "eexec") and the encrypted private part.
struct Layout {
    std::span<const unsigned char> base;
    bool pfb = false;
    std::size_t firstBinary = 0;    // PFB: offset of the first 0x80 0x02 header
    std::size_t privateLength = 0;  // PFB: sum of the binary segments
};

bool startsWith(std::span<const unsigned char> file, std::size_t at, std::string_view text) {
    return file.size() >= at + text.size() && std::memcmp(file.data() + at, text.data(), text.size()) == 0;
}

// FreeType: a font begins with "%!PS-AdobeFont" or "%!FontType", after the six bytes of a
// first text segment if there is one. A PFB's base dictionary is that segment alone; the
// private part is every binary segment that follows it directly, until another tag; the
// tag after the last one must be readable (a file ending right after it fails).
const char* findLayout(std::span<const unsigned char> file, Layout& layout) {
    const bool pfb = file.size() >= 2 && file[0] == 0x80 && file[1] == 0x01;
    if (pfb && file.size() < 6) return reason::kNotType1;
    const std::size_t header = pfb ? 6 : 0;
    if (!startsWith(file, header, "%!PS-AdobeFont") && !startsWith(file, header, "%!FontType")) {
        return reason::kNotType1;
    }
    if (!pfb) {
        layout.base = file;
        return nullptr;
    }
    const std::size_t baseLength = pfb::segmentLength(file.data());
    if (baseLength > file.size() - 6) return reason::kSegmentPastEnd;
    layout.pfb = true;
    layout.base = file.subspan(6, baseLength);
    layout.firstBinary = 6 + baseLength;
    std::size_t pos = layout.firstBinary;
    for (;;) {
        if (file.size() - pos < 2) return reason::kSegmentsUnterminated;
        if (file[pos] != 0x80 || file[pos + 1] != 0x02) break;
        if (file.size() - pos < 6) return reason::kSegmentsUnterminated;
        const std::size_t length = pfb::segmentLength(file.data() + pos);
        if (length > file.size() - pos - 6) return reason::kSegmentPastEnd;
        layout.privateLength += length;
        pos += 6 + length;
    }
    return nullptr;
}

// The end of the line that holds the byte at `from`: past its "\n", "\r\n" or "\r".
std::size_t endOfLine(std::span<const unsigned char> file, std::size_t from) {
    while (from < file.size() && file[from] != '\n' && file[from] != '\r') ++from;
    if (from < file.size() && file[from] == '\r') ++from;
    if (from < file.size() && file[from] == '\n') ++from;
    return from;
}

// A PFA's encrypted part as FreeType finds it: the first token that begins with "eexec"
// (with nine bytes after its start), then spaces, tabs and newlines (a carriage return
// only when the file's lines do not end with it alone); four hex digits there make the
// rest hex, else binary. Sets the cipher source and its length.
const char* findPfaPrivate(std::span<const unsigned char> file, FontProgram& out, CipherSource& source,
                           std::size_t& length) {
    Text text;
    text.initPlain(file);
    Parser p{text, 0};
    const Offset limit = text.limit;
    Offset cur = 0;
    bool found = false;
    while (cur < limit) {
        if (file[static_cast<std::size_t>(cur)] == 'e' && cur + 9 < limit && tokenIs(p, cur, "eexec")) {
            found = true;
            break;
        }
        skipToken(p);
        if (p.error) break;
        skipSpaces(p);
        cur = p.cur;
    }
    if (!found) return reason::kNoEexec;
    p.cur = cur;
    skipToken(p);
    const auto after = static_cast<std::size_t>(p.cur);
    out.cleartext = file.first(endOfLine(file, after));

    const unsigned char* lf =
        static_cast<const unsigned char*>(std::memchr(file.data() + after, '\n', file.size() - after));
    const unsigned char* cr =
        static_cast<const unsigned char*>(std::memchr(file.data() + after, '\r', file.size() - after));
    const bool skipCr = lf == nullptr || cr == nullptr || cr < lf;
    std::size_t at = after;
    while (at < file.size() &&
           (file[at] == ' ' || file[at] == '\t' || file[at] == '\n' || (skipCr && file[at] == '\r')))
        ++at;
    if (at >= file.size()) return reason::kEexecTruncated;

    const bool hex =
        at + 3 < file.size() && isHex(file[at]) && isHex(file[at + 1]) && isHex(file[at + 2]) && isHex(file[at + 3]);
    if (hex) {
        std::size_t digits = 0;
        for (std::size_t i = at; i < file.size(); ++i) {
            if (isSpace(file[i])) continue;
            if (!isHex(file[i])) break;
            ++digits;
        }
        length = (digits + 1) / 2;
        source.init(file, CipherSource::Kind::Hex, at);
    } else {
        length = file.size() - at;
        source.init(file, CipherSource::Kind::Binary, at);
    }
    return nullptr;
}

void reportEncoding(const Loader& l) {
    if (l.encoding != EncodingKind::Own || l.visitor.encoding == nullptr) return;
    for (int code = 0; code < l.encodingSize; ++code) {
        const auto len = l.encodingLength[static_cast<std::size_t>(code)];
        if (len == 0) continue;
        l.visitor.encoding(l.visitor.context, code,
                           std::string_view(l.encodingName[static_cast<std::size_t>(code)].data(), len));
    }
}

struct ReaderState {
    CipherSource source;
    Text text;
};

}  // namespace

namespace {

// readFontProgram, with the reason as its static text or nullptr.
const char* readWholeFont(std::span<const unsigned char> file, const FontVisitor& visitor, FontProgram& out) {
    out = FontProgram{{}, EncodingKind::None, 0, false};
    Layout layout;
    if (const char* why = findLayout(file, layout)) return why;
    if (layout.pfb) out.cleartext = layout.base;

    Loader loader(visitor);
    {
        Text base;
        base.initPlain(layout.base);
        Parser p{base, 0};
        if (!parseDict(loader, p)) return loader.reason != nullptr ? loader.reason : reason::kBadToken;
    }

    ReaderState state;
    std::size_t privateLength = 0;
    if (layout.pfb) {
        if (layout.privateLength == 0) return reason::kNoEexec;
        state.source.init(file, CipherSource::Kind::Segments, layout.firstBinary);
        privateLength = layout.privateLength;
    } else if (const char* why = findPfaPrivate(file, out, state.source, privateLength)) {
        return why;
    }
    if (privateLength < 4) return reason::kEexecTruncated;

    state.text.initCipher(&state.source, privateLength);
    Parser p{state.text, 0};
    if (!parseDict(loader, p)) return loader.reason != nullptr ? loader.reason : reason::kBadToken;
    if (!loader.charStringsSeen) return reason::kNoCharStrings;

    out.encoding = loader.encoding;
    out.glyphs = loader.glyphs;
    out.hasNotdef = loader.hasNotdef;
    reportEncoding(loader);
    return nullptr;
}

}  // namespace

Problem readFontProgram(std::span<const unsigned char> file, const FontVisitor& visitor, FontProgram& out) {
    return failure(readWholeFont(file, visitor, out));
}

}  // namespace t1xlfd::font
