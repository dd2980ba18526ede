// Reading the cleartext header of a Type 1 font and naming the font.
#include "extract.hpp"

#include <array>
#include <cerrno>
#include <cstring>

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

int nextNonSpace(ByteSource& in) {
    int ch;
    do {
        ch = getASCII(in);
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
    const char* word;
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

const HeaderKey* findHeaderKey(const char* word) {
    if (!kKeyInitials[static_cast<unsigned char>(asciiLower(word[0]))]) return nullptr;
    for (const HeaderKey& key : kHeaderKeys) {
        if (equalsIgnoringCase(word, key.word)) return &key;
    }
    return nullptr;
}

// Collects the header values up to "eexec". False when the input ends first.
bool scanHeader(ByteSource& in, HeaderFields& fields) {
    char word[kFieldSize];
    for (;;) {
        if (!getWord(in, word, kFieldMax)) return false;
        const HeaderKey* key = findHeaderKey(word);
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
    const char* const parts[] = {"-", foundry, "-", fields.familyName, "-", fields.weigth, "-",
                             slant, "-", width, "--0-0-0-0-", fields.fixed,
                             "-0-iso8859-1"};
    for (const char* part : parts) append(out, part);
}

}  // namespace

ByteSource fileSource(int fd, unsigned char* buffer, std::size_t capacity) {
    return ByteSource{fd, buffer, capacity, buffer, buffer, false, 0};
}

ByteSource memorySource(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    return ByteSource{-1, nullptr, 0, bytes, bytes + size, false, 0};
}

int getASCII(ByteSource& in) {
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

bool getWord(ByteSource& in, char* buf, int maxLen) {
    int ch;
    do {
        ch = getASCII(in);
        if (ch == kEndOfInput) return false;
    } while (ch == ' ' || ch == '(' || ch == ')');

    int len = 0;
    buf[len++] = static_cast<char>(ch);
    for (;;) {
        ch = getASCII(in);
        if (ch == kEndOfInput) return false;
        if (ch == ' ' || len >= maxLen) break;
        if (ch == '(') {
            // PostScript needs no space before a string: "/FullName(Times)" is common.
            unreadLast(in);
            break;
        }
        if (ch == '/' || ch == ')') break;
        buf[len++] = static_cast<char>(ch);
    }
    buf[len] = '\0';
    return true;
}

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
        ch = getASCII(in);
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
