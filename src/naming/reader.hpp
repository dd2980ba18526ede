// The byte source of a font and the three token readers of its cleartext header.
//
// The input is read in text mode: a carriage return followed by a line feed is dropped, any
// other carriage return is a line end, and a 0x1A byte ends the input like end of file.
// Every byte outside '(' ')' '/' '0'-'9' 'A'-'Z' 'a'-'z' reaches the readers as a space. A
// read error counts as end of input. Readers work on caller-owned buffers; nothing is
// allocated and the end of the input is a return value, never the end of the process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace t1xlfd {

// Returned by getASCII once the input has ended.
inline constexpr int kEndOfInput = -1;

// Font bytes read strictly forward. With fd >= 0 the caller's buffer is refilled from the
// descriptor; with fd < 0 the bytes are one block of memory and end where it ends.
struct ByteSource {
    int fd;
    unsigned char* buffer;
    std::size_t capacity;
    const unsigned char* base;  // where the bytes now in memory start
    const unsigned char* pos;
    const unsigned char* end;
    std::uint64_t baseOffset;  // offset in the input of *base
    bool ended;
    int readError;  // errno of a failed read that ended the input, else 0
};

ByteSource fileSource(int fd, unsigned char* buffer, std::size_t capacity);
ByteSource memorySource(const void* data, std::size_t size);

// Offset in the input of the next byte to be read.
inline std::uint64_t inputOffset(const ByteSource& in) {
    return in.baseOffset + static_cast<std::uint64_t>(in.pos - in.base);
}

// A PFB file starts with the header of its first segment: 0x80, type 1 and a 32-bit length.
// Those six bytes are binary; when the input starts with 0x80 0x01 they are passed over, so
// that no length byte (0x1A, 0x0D) reaches the text filter. Call before the first reader.
void skipSegmentHeader(ByteSource& in);

// The next filtered character, or kEndOfInput.
int getASCII(ByteSource& in);

// One word of at most maxLen characters into buf. Leading spaces and parentheses are
// skipped; a space, '/' or ')' after the word is consumed, a '(' after it is left for the
// next reader, and the character met once maxLen characters are stored is lost.
// False when the input ended (buf then holds nothing useful).
bool getWord(ByteSource& in, char* buf, int maxLen);

// Whether the word getWord has just read ended at a '-' ("/FiraSans-Regular" is read as
// "/FiraSans", then "Regular"): the filter makes the '-' a space, but it is the byte before
// pos. Where pos is at the start of the bytes in memory, a refill came after the byte that
// ended the word, which was then a carriage return or a '(' left for the next reader. Only
// valid right after getWord returned true.
inline bool wordEndedAtHyphen(const ByteSource& in) { return in.pos != in.base && in.pos[-1] == '-'; }

// One parenthesised string of at most maxLen characters into buf, nested parentheses kept.
// A value that does not start with '(' (only that one character is consumed), or a string
// of nothing but spaces, leaves buf untouched. False when the input ended.
bool getString(ByteSource& in, char* buf, int maxLen);

}  // namespace t1xlfd
