// Reading the cleartext header of a Type 1 font and naming the font.
#include "extract.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unistd.h>

#include "tables.hpp"

namespace t1xlfd {
namespace {

// What the byte filter makes of each input byte: the token alphabet passes unchanged,
// everything else becomes a space, except the two bytes that text mode treats itself.
constexpr unsigned char kDropped = 0;     // carriage return: text mode drops it
constexpr unsigned char kEndOfFile = 1;   // 0x1A: text mode reads it as end of file

constexpr bool isTokenChar(unsigned c) {
    return c == '(' || c == ')' || c == '/' || (c >= '0' && c <= '9') ||
           (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr std::array<unsigned char, 256> makeFilter() {
    std::array<unsigned char, 256> filter{};
    for (unsigned c = 0; c < 256; ++c) {
        filter[c] = isTokenChar(c) ? static_cast<unsigned char>(c) : ' ';
    }
    filter['\r'] = kDropped;
    filter[0x1A] = kEndOfFile;
    return filter;
}

constexpr auto kFilter = makeFilter();

// Bytes that getWord skips before a word: what filters to a space or a parenthesis, and the
// carriage returns that text mode drops.
constexpr std::array<bool, 256> makeSkippedBeforeWord() {
    std::array<bool, 256> skipped{};
    for (unsigned c = 0; c < 256; ++c) {
        skipped[c] = kFilter[c] == ' ' || kFilter[c] == '(' || kFilter[c] == ')' || kFilter[c] == kDropped;
    }
    return skipped;
}

// Bytes that simply extend a word: the token alphabet but for '/' and the parentheses.
constexpr std::array<bool, 256> makePlainWordByte() {
    std::array<bool, 256> plain{};
    for (unsigned c = 0; c < 256; ++c) plain[c] = isTokenChar(c) && c != '/' && c != '(' && c != ')';
    return plain;
}

constexpr auto kSkippedBeforeWord = makeSkippedBeforeWord();
constexpr auto kPlainWordByte = makePlainWordByte();

// Loads the next block of input. A read error ends the input like end of file.
bool refill(ByteSource& in) {
    if (in.ended || in.fd < 0) {
        in.ended = true;
        return false;
    }
    for (;;) {
        const ssize_t n = ::read(in.fd, in.buffer, in.capacity);
        if (n > 0) {
            in.pos = in.buffer;
            in.end = in.buffer + n;
            ++in.fills;
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) in.readError = errno;
        in.ended = true;
        return false;
    }
}

// Gives the last character back to the input. Only valid right after getASCII returned a
// character: that byte is then still the one just before pos, whatever refill did before.
void unreadLast(ByteSource& in) { --in.pos; }

// Everything of getASCII but its common case: refills, carriage returns, 0x1A.
[[gnu::noinline]] int nextCharSlow(ByteSource& in) {
    for (;;) {
        if (in.pos == in.end && !refill(in)) return kEndOfInput;
        const unsigned char ch = kFilter[*in.pos++];
        if (ch >= ' ') return ch;
        if (ch == kEndOfFile) {
            in.ended = true;
            in.pos = in.end;
            return kEndOfInput;
        }
    }
}

inline int nextChar(ByteSource& in) {
    if (in.pos != in.end) {
        const unsigned char ch = kFilter[*in.pos];
        if (ch >= ' ') {
            ++in.pos;
            return ch;
        }
    }
    return nextCharSlow(in);
}

#if defined(__SSE2__)

// Byte-wise tests on 16 bytes: 0xFF where the byte qualifies, else 0.
inline __m128i bytesInRange(__m128i x, char low, char high) {
    return _mm_cmpeq_epi8(_mm_max_epu8(_mm_min_epu8(x, _mm_set1_epi8(high)), _mm_set1_epi8(low)), x);
}

inline __m128i bytesEqual(__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); }

#endif

// Passes over the run of bytes that getWord skips before a word, 16 at a time; the last
// few bytes of the run are left to the caller's byte loop.
inline const unsigned char* skipSeparators(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i folded = _mm_or_si128(x, _mm_set1_epi8(0x20));
        // Word bytes: digits, letters, '/'; and 0x1A, which ends the input.
        const __m128i plain = _mm_or_si128(bytesInRange(x, '0', '9'), bytesInRange(folded, 'a', 'z'));
        const __m128i other = _mm_or_si128(bytesEqual(x, '/'), bytesEqual(x, 0x1A));
        const int word = _mm_movemask_epi8(_mm_or_si128(plain, other));
        if (word != 0) return p + std::countr_zero(static_cast<unsigned>(word));
        p += 16;
    }
#endif
    return p;
}

// getWord, giving the length of the word, or -1 when the input ended. Most of a header is
// skipped or copied a run of bytes at a time straight from the buffer; nextChar takes
// over only at the bytes that need its care (carriage returns, 0x1A, block ends).
int readWord(ByteSource& in, char* buf, int maxLen) {
    const unsigned char* p = in.pos;
    for (;;) {
        p = skipSeparators(p, in.end);
        while (p != in.end && kSkippedBeforeWord[*p]) ++p;
        if (p != in.end) break;
        in.pos = p;
        if (!refill(in)) return -1;
        p = in.pos;
    }
    // A letter, a digit or '/' starts the word; anything else left here is 0x1A.
    if (kFilter[*p] == kEndOfFile) {
        in.pos = p;
        nextCharSlow(in);
        return -1;
    }
    char* out = buf;
    char* const full = buf + maxLen;
    *out++ = static_cast<char>(*p++);
    for (;;) {
        const unsigned char* stop = in.end - p > full - out ? p + (full - out) : in.end;
        while (p != stop && kPlainWordByte[*p]) *out++ = static_cast<char>(*p++);
        if (p != in.end && kFilter[*p] == ' ') {
            in.pos = p + 1;
            break;
        }
        in.pos = p;
        if (p == in.end && out != full) {
            if (!refill(in)) return -1;
            p = in.pos;
            continue;
        }
        const int ch = nextChar(in);
        if (ch == kEndOfInput) return -1;
        if (ch == ' ' || out >= full) break;
        if (ch == '(') {
            // PostScript needs no space before a string: "/FullName(Times)" is common.
            unreadLast(in);
            break;
        }
        if (ch == '/' || ch == ')') break;
        *out++ = static_cast<char>(ch);   // a letter or digit after a dropped carriage return
        p = in.pos;
    }
    *out = '\0';
    return static_cast<int>(out - buf);
}

int nextNonSpace(ByteSource& in) {
    int ch;
    do {
        ch = nextChar(in);
    } while (ch == ' ');
    return ch;
}

constexpr char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(const char* a, const char* b) {
    while (*a != '\0' && asciiLower(*a) == asciiLower(*b)) {
        ++a;
        ++b;
    }
    return asciiLower(*a) == asciiLower(*b);
}

void copyField(char* dst, const char* src) {
    std::size_t n = std::strlen(src);
    if (n > static_cast<std::size_t>(kFieldMax)) n = kFieldMax;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// The six header values, each a field. Fields whose key never gives a value keep these
// defaults: a header without any of the keys is named "---medium-r-normal--0-0-0-0-p-...".
struct HeaderFields {
    char notice[kFieldSize] = "";
    char fullName[kFieldSize] = "";
    char familyName[kFieldSize] = "";
    char weigth[kFieldSize] = "medium";
    char italic[kFieldSize] = "0";
    char fixed[kFieldSize] = "false";
};

enum class ValueReader { String, Word, EndOfHeader };

struct HeaderKey {
    std::string_view word;
    char (HeaderFields::*field)[kFieldSize];
    ValueReader reader;
};

// Keys are words wherever they stand (FontInfo dictionary, top level or elsewhere), case
// ignored. "eexec" starts the encrypted portion, which is never read.
constexpr HeaderKey kHeaderKeys[] = {
    {"/Notice", &HeaderFields::notice, ValueReader::String},
    {"/FullName", &HeaderFields::fullName, ValueReader::String},
    {"/FamilyName", &HeaderFields::familyName, ValueReader::String},
    {"/Weight", &HeaderFields::weigth, ValueReader::String},
    {"/ItalicAngle", &HeaderFields::italic, ValueReader::Word},
    {"/isFixedPitch", &HeaderFields::fixed, ValueReader::Word},
    {"eexec", nullptr, ValueReader::EndOfHeader},
};

// The lower-cased first letters of the keys: most words of a header start with none of
// them and need no comparison at all.
constexpr std::array<bool, 256> makeKeyInitials() {
    std::array<bool, 256> initials{};
    for (const HeaderKey& key : kHeaderKeys) {
        initials[static_cast<unsigned char>(asciiLower(key.word[0]))] = true;
    }
    return initials;
}

constexpr auto kKeyInitials = makeKeyInitials();

const HeaderKey* findHeaderKey(const char* word, int length) {
    if (!kKeyInitials[static_cast<unsigned char>(asciiLower(word[0]))]) return nullptr;
    for (const HeaderKey& key : kHeaderKeys) {
        if (key.word.size() == static_cast<std::size_t>(length) && equalsIgnoringCase(word, key.word.data())) {
            return &key;
        }
    }
    return nullptr;
}

// Skipping whole blocks of words that cannot be keys.
//
// At a word boundary (where the next getWord starts), 64 bytes are classified at once. A
// header key or "eexec" can only start at a byte that does not follow a letter or digit, and
// it starts with the key's first three letters; a block holding no such start, no carriage
// return inside a word and no 0x1A holds no key, and everything up to its last separator (a
// byte that filters to a space or a parenthesis, or a carriage return beside one) can be
// passed over: after a separator a new word always begins, and no word that starts at a
// boundary reaches the 99-character cut within 64 bytes. Everything else is left to the
// exact readers.

constexpr std::ptrdiff_t kBlock = 64;
constexpr std::ptrdiff_t kLookahead = 2;   // key letters looked at past a possible start

constexpr bool keysAreLongEnough() {
    for (const HeaderKey& key : kHeaderKeys) {
        if (key.word.size() <= static_cast<std::size_t>(kLookahead)) return false;
    }
    return true;
}
static_assert(keysAreLongEnough(), "the block filter looks at the first three letters of every key");

// The first three bytes at p, with bit 0x20 set in each: the letters of either case agree.
constexpr std::uint32_t foldedPrefix(unsigned char a, unsigned char b, unsigned char c) {
    return (std::uint32_t{a} | 0x20u) | (std::uint32_t{b} | 0x20u) << 8 | (std::uint32_t{c} | 0x20u) << 16;
}

constexpr std::array<std::uint32_t, std::size(kHeaderKeys)> makeKeyPrefixes() {
    std::array<std::uint32_t, std::size(kHeaderKeys)> prefixes{};
    for (std::size_t k = 0; k < prefixes.size(); ++k) {
        const std::string_view w = kHeaderKeys[k].word;
        prefixes[k] = foldedPrefix(static_cast<unsigned char>(w[0]), static_cast<unsigned char>(w[1]),
                                   static_cast<unsigned char>(w[2]));
    }
    return prefixes;
}

constexpr auto kKeyPrefixes = makeKeyPrefixes();

// Whether the bytes at p may begin a key. Folding by bit 0x20 may also let a few non-letters
// through, never a key out. p[0..2] must be readable.
inline bool mayStartKey(const unsigned char* p) {
    const std::uint32_t prefix = foldedPrefix(p[0], p[1], p[2]);
    for (const std::uint32_t key : kKeyPrefixes) {
        if (prefix == key) return true;
    }
    return false;
}

// The lower-cased first letters of the keys, as a byte set for the block filter.
constexpr bool isKeyInitial(char c) { return kKeyInitials[static_cast<unsigned char>(c)]; }

#if defined(__SSE2__)

inline std::uint64_t bitsOf(__m128i m, int slot) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(m))) << (16 * slot);
}

struct BlockClasses {
    std::uint64_t plain = 0;       // letters and digits
    std::uint64_t slash = 0;
    std::uint64_t cr = 0;          // carriage return
    std::uint64_t endOfFile = 0;   // 0x1A
    std::uint64_t initial = 0;     // first letters of keys, either case
};

// Classes of the bytes p[0..63]; bit i stands for p[i].
inline BlockClasses classifyBlock(const unsigned char* p) {
    static_assert(isKeyInitial('/') && isKeyInitial('e'), "the block filter knows the key initials '/' and 'e'");
    BlockClasses c;
    for (int slot = 0; slot < 4; ++slot) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::ptrdiff_t{16} * slot));
        const __m128i folded = _mm_or_si128(x, _mm_set1_epi8(0x20));
        const __m128i slash = bytesEqual(x, '/');
        c.plain |= bitsOf(_mm_or_si128(bytesInRange(x, '0', '9'), bytesInRange(folded, 'a', 'z')), slot);
        c.slash |= bitsOf(slash, slot);
        c.cr |= bitsOf(bytesEqual(x, '\r'), slot);
        c.endOfFile |= bitsOf(bytesEqual(x, 0x1A), slot);
        c.initial |= bitsOf(_mm_or_si128(slash, bytesEqual(folded, 'e')), slot);
    }
    return c;
}

// A carriage return is dropped, so it joins what stands around it. Between a word byte and
// a separator, or at the block's start, that is the same as a separator; a carriage return
// with word bytes (or another carriage return) on both sides, or before 0x1A, may join a
// key and needs the exact readers. p[64] must be readable.
inline std::uint64_t joiningCarriageReturns(const BlockClasses& c, const unsigned char* p) {
    const std::uint64_t wordish = c.plain | c.slash;
    const unsigned char after = p[kBlock];
    const bool afterWordish = kPlainWordByte[after] || after == '/' || after == '\r' || after == 0x1A;
    const std::uint64_t nextWordish = ((wordish | c.cr | c.endOfFile) >> 1) | (std::uint64_t{afterWordish} << 63);
    const std::uint64_t previousWordish = (wordish | c.cr) << 1;   // the block starts at a boundary
    return c.cr & previousWordish & nextWordish;
}

// Bytes where the exact readers must take over: key starts, joining carriage returns, 0x1A.
// p[0..65] must be readable.
inline std::uint64_t blockStops(const BlockClasses& c, std::uint64_t joining, const unsigned char* p) {
    const std::uint64_t followsWordByte = c.plain << 1;   // the block starts at a boundary
    std::uint64_t starts = c.initial & ~followsWordByte;
    std::uint64_t stops = joining | c.endOfFile;
    while (starts != 0) {
        const int i = std::countr_zero(starts);
        starts &= starts - 1;
        if (mayStartKey(p + i)) stops |= std::uint64_t{1} << i;
    }
    return stops;
}

// Moves in.pos over blocks without keys. Returns the first byte the exact readers must see;
// in.end when less than a block and its lookahead is left.
const unsigned char* skipWordsThatAreNoKeys(ByteSource& in) {
    const unsigned char* p = in.pos;
    while (in.end - p >= kBlock + kLookahead) {
        const BlockClasses classes = classifyBlock(p);
        const std::uint64_t joining = joiningCarriageReturns(classes, p);
        const std::uint64_t stops = blockStops(classes, joining, p);
        const std::uint64_t separators = ~(classes.plain | classes.slash | joining | classes.endOfFile);
        if (stops == 0 && separators != 0) {
            p += kBlock - std::countl_zero(separators);
            continue;
        }
        // Up to the last separator before the first stop (a block without separators is one
        // long word: the exact readers take all of it).
        const int first = stops != 0 ? std::countr_zero(stops) : static_cast<int>(kBlock - 1);
        const std::uint64_t separatorsBefore = separators & ((std::uint64_t{1} << first) - 1);
        const unsigned char* stop = p + first;
        if (separatorsBefore != 0) p += kBlock - std::countl_zero(separatorsBefore);
        in.pos = p;
        return stop;
    }
    in.pos = p;
    return in.end;
}

#else

const unsigned char* skipWordsThatAreNoKeys(ByteSource& in) { return in.end; }

#endif

// Collects the header values up to "eexec". False when the input ends first.
bool scanHeader(ByteSource& in, HeaderFields& fields) {
    char word[kFieldSize];
    const unsigned char* exactUntil = nullptr;   // the exact readers must pass this byte
    unsigned exactFill = 0;                      // of this block of input
    for (;;) {
        if (exactUntil == nullptr || in.fills != exactFill || in.pos > exactUntil) {
            exactUntil = skipWordsThatAreNoKeys(in);
            exactFill = in.fills;
        }
        const int length = readWord(in, word, kFieldMax);
        if (length < 0) return false;
        const HeaderKey* key = findHeaderKey(word, length);
        if (key == nullptr) continue;
        switch (key->reader) {
            case ValueReader::String:
                if (!getString(in, fields.*key->field, kFieldMax)) return false;
                break;
            case ValueReader::Word:
                if (!getWord(in, fields.*key->field, kFieldMax)) return false;
                break;
            case ValueReader::EndOfHeader:
                return true;
        }
    }
}

// Whether the italic angle, read as a decimal integer the way atoi does, is non-zero. A
// value too large for an int saturates instead of wrapping, so it is non-zero exactly when
// one of its leading digits is.
bool angleIsNonZero(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    if (*text == '+' || *text == '-') ++text;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (*text != '0') return true;
    }
    return false;
}

void append(XlfdName& out, const char* text) {
    const std::size_t room = kXlfdSize - 1 - out.length;
    std::size_t n = std::strlen(text);
    if (n > room) n = room;
    std::memcpy(out.text + out.length, text, n);
    out.length += n;
    out.text[out.length] = '\0';
}

// Classifies the header values in place and writes the XLFD name. The order matters:
// a slant word in the full name overrides the italic angle, in both directions.
void composeName(HeaderFields& fields, XlfdName& out) {
    char foundry[kFieldSize] = "";
    char slant[kFieldSize] = "r";
    char width[kFieldSize] = "normal";

    lower(fields.weigth);
    ConvertBuf(fields.weigth, mapWeight);
    lower(fields.fixed);
    ConvertBuf(fields.fixed, mapFixed);
    if (angleIsNonZero(fields.italic)) copyField(slant, "i");
    lower(fields.notice);
    findMatch(fields.notice, foundry, mapFoundry);
    lower(fields.fullName);
    findMatch(fields.fullName, slant, mapSlant);
    findMatch(fields.fullName, width, mapWidth);
    lower(fields.familyName);

    out.length = 0;
    out.text[0] = '\0';
    const char* const parts[] = {"-", foundry, "-", fields.familyName, "-", fields.weigth, "-", slant,
                                 "-", width, "--0-0-0-0-", fields.fixed, "-0-iso8859-1"};
    for (const char* part : parts) append(out, part);
}

}  // namespace

ByteSource fileSource(int fd, unsigned char* buffer, std::size_t capacity) {
    return ByteSource{fd, buffer, capacity, buffer, buffer, false, 0, 0};
}

ByteSource memorySource(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    return ByteSource{-1, nullptr, 0, bytes, bytes + size, false, 0, 0};
}

int getASCII(ByteSource& in) { return nextChar(in); }

bool getWord(ByteSource& in, char* buf, int maxLen) { return readWord(in, buf, maxLen) >= 0; }

bool getString(ByteSource& in, char* buf, int maxLen) {
    int ch = nextNonSpace(in);
    if (ch == kEndOfInput) return false;
    if (ch != '(') return true;
    ch = nextNonSpace(in);
    if (ch == kEndOfInput) return false;
    if (ch == ')') return true;

    // Backslash escapes are not interpreted (the backslash is a space by now), so an
    // escaped parenthesis still counts for the nesting.
    int depth = (ch == '(') ? 2 : 1;
    int len = 0;
    for (;;) {
        buf[len++] = static_cast<char>(ch);
        ch = nextChar(in);
        if (ch == kEndOfInput) {
            buf[len] = '\0';
            return false;
        }
        if (ch == ')') {
            --depth;
        } else if (ch == '(') {
            ++depth;
        }
        if (depth == 0 || len >= maxLen) break;
    }
    buf[len] = '\0';
    return true;
}

void lower(char* buf) {
    for (; *buf != '\0'; ++buf) *buf = asciiLower(*buf);
}

void ConvertBuf(char* buf, const Pair* table) {
    for (; table->key != nullptr; ++table) {
        if (equalsIgnoringCase(buf, table->key)) {
            copyField(buf, table->value);
            return;
        }
    }
}

void findMatch(const char* buf, char* res, const Pair* table) {
    for (; table->key != nullptr; ++table) {
        if (std::strstr(buf, table->key) != nullptr) copyField(res, table->value);
    }
}

bool nameFont(ByteSource& in, XlfdName& out) {
    HeaderFields fields;
    if (!scanHeader(in, fields)) return false;
    composeName(fields, out);
    return true;
}

}  // namespace t1xlfd
