// The byte source and the token readers.
#include "reader.hpp"

#include <bit>
#include <cerrno>

#include <unistd.h>

#include "filter.hpp"
#include "type1_container.hpp"
#include "simd_bytes.hpp"

namespace t1xlfd {
namespace {

using filter::kFilter;

// Loads the next block of input. A read error ends the input like end of file.
bool refill(ByteSource& in) {
    if (in.ended || in.fd < 0) {
        in.ended = true;
        return false;
    }
    for (;;) {
        const ssize_t n = ::read(in.fd, in.buffer, in.capacity);
        if (n > 0) {
            in.baseOffset += static_cast<std::uint64_t>(in.end - in.base);
            in.base = in.buffer;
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

// Whether a byte is at pos, refilling when the block is used up.
bool hasByte(ByteSource& in) { return in.pos != in.end || refill(in); }

// Gives the last character back to the input. Only valid right after getASCII returned a
// character other than a space: that byte is then still the one just before pos, whatever
// refill did before.
void unreadLast(ByteSource& in) { --in.pos; }

// Everything of getASCII but its common case: refills, carriage returns, 0x1A.
[[gnu::noinline]] int nextCharSlow(ByteSource& in) {
    if (!hasByte(in)) return kEndOfInput;
    const unsigned char ch = kFilter[*in.pos++];
    if (ch >= ' ') return ch;
    if (ch == filter::kCarriageReturn) {
        // Text mode: CR LF is one line end, and so is a CR alone (classic Mac line ends).
        if (hasByte(in) && *in.pos == '\n') ++in.pos;
        return ' ';
    }
    in.ended = true;  // 0x1A
    in.pos = in.end;
    return kEndOfInput;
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

// Passes over the run of separators before a word, 16 bytes at a time; the last few bytes
// of the run are left to the caller's byte loop.
inline const unsigned char* skipSeparators(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
        const unsigned stops = simd::maskOf(simd::nonSeparators(simd::load16(p)));
        if (stops != 0) return p + std::countr_zero(stops);
        p += 16;
    }
#endif
    return p;
}

int nextNonSpace(ByteSource& in) {
    int ch;
    do {
        ch = nextChar(in);
    } while (ch == ' ');
    return ch;
}

}  // namespace

ByteSource fileSource(int fd, unsigned char* buffer, std::size_t capacity) {
    return ByteSource{fd, buffer, capacity, buffer, buffer, buffer, 0, false, 0};
}

ByteSource memorySource(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    return ByteSource{-1, nullptr, 0, bytes, bytes, bytes + size, 0, false, 0};
}

void skipSegmentHeader(ByteSource& in) {
    // A lone 0x80 at the start reads as a space either way, so it may go at once.
    if (!hasByte(in) || *in.pos != kSegmentMarker) return;
    ++in.pos;
    if (!hasByte(in) || *in.pos != kTextSegment) return;
    ++in.pos;
    for (std::size_t length = 2; length < kSegmentHeaderSize && hasByte(in); ++length) ++in.pos;
}

int getASCII(ByteSource& in) { return nextChar(in); }

// Most of a header is skipped or copied a run of bytes at a time straight from the buffer;
// nextChar takes over only at the bytes that need its care (carriage returns, 0x1A, block
// ends, the character after a full word).
bool getWord(ByteSource& in, char* buf, int maxLen) {
    const unsigned char* p = in.pos;
    for (;;) {
        p = skipSeparators(p, in.end);
        while (p != in.end && filter::kSeparator[*p]) ++p;
        if (p != in.end) break;
        in.pos = p;
        if (!refill(in)) return false;
        p = in.pos;
    }
    // A letter, a digit or '/' starts the word; anything else left here is 0x1A.
    if (kFilter[*p] == filter::kCtrlZ) {
        in.pos = p;
        nextCharSlow(in);
        return false;
    }
    char* out = buf;
    char* const full = buf + maxLen;
    *out++ = static_cast<char>(*p++);
    for (;;) {
        const unsigned char* stop = in.end - p > full - out ? p + (full - out) : in.end;
        while (p != stop && filter::kPlainWordByte[*p]) *out++ = static_cast<char>(*p++);
        if (p != in.end && kFilter[*p] == ' ') {
            in.pos = p + 1;
            break;
        }
        in.pos = p;
        if (p == in.end && out != full) {
            if (!refill(in)) return false;
            p = in.pos;
            continue;
        }
        // The word is full, or a byte that is not a plain word byte ends it.
        const int ch = nextChar(in);
        if (ch == kEndOfInput) return false;
        // PostScript needs no space before a string: "/FullName(Times)" is common.
        if (ch == '(' && out < full) unreadLast(in);
        break;
    }
    *out = '\0';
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

}  // namespace t1xlfd
