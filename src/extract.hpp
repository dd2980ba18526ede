// Naming of one PostScript Type 1 font: the cleartext header is read up to "eexec", six
// of its keys are classified, and an XLFD name for the font as a scalable font is built.
//
// Everything here works on caller-owned fixed buffers: nothing is allocated, nothing is
// global, and the end of the input is a return value that reaches the caller.
#pragma once

#include <cstddef>

namespace t1xlfd {

// A field holds at most 99 characters and a terminating NUL.
inline constexpr int kFieldSize = 100;
inline constexpr int kFieldMax = kFieldSize - 1;

// Returned by getASCII once the input has ended.
inline constexpr int kEndOfInput = -1;

// Font bytes read strictly forward. With fd >= 0 the caller's buffer is refilled from the
// descriptor; with fd < 0 the bytes are one block of memory and end where it ends.
struct ByteSource {
    int fd;
    unsigned char* buffer;
    std::size_t capacity;
    const unsigned char* pos;
    const unsigned char* end;
    bool ended;
    int readError;    // errno of a failed read that ended the input, else 0
    unsigned fills;   // blocks read so far: tells whether pointers into buffer still hold
};

ByteSource fileSource(int fd, unsigned char* buffer, std::size_t capacity);
ByteSource memorySource(const void* data, std::size_t size);

// Token readers. The input is taken in text mode: carriage returns are dropped and a 0x1A
// byte ends it like end of file. Every byte outside '(' ')' '/' '0'-'9' 'A'-'Z' 'a'-'z'
// reaches the readers as a space. A read error counts as end of input.

// The next filtered character, or kEndOfInput.
int getASCII(ByteSource& in);

// One word of at most maxLen characters into buf. Leading spaces and parentheses are
// skipped; a space, '/' or ')' after the word is consumed, a '(' after it is left for the
// next reader, and the character met once maxLen characters are stored is lost.
// False when the input ended (buf then holds nothing useful).
bool getWord(ByteSource& in, char* buf, int maxLen);

// One parenthesised string of at most maxLen characters into buf, nested parentheses kept.
// A value that does not start with '(' (only that one character is consumed), or a string
// of nothing but spaces, leaves buf untouched. False when the input ended.
bool getString(ByteSource& in, char* buf, int maxLen);

// A table row; a table ends with a row whose key is null.
struct Pair {
    const char* key;
    const char* value;
};

// Lower-cases the ASCII letters of buf in place.
void lower(char* buf);

// Exact lookup, ASCII case ignored: the first row whose key equals buf replaces buf.
void ConvertBuf(char* buf, const Pair* table);

// Substring lookup, byte-exact: every row whose key occurs in buf copies its value into
// res, so the last such row decides; with no match res keeps its content.
void findMatch(const char* buf, char* res, const Pair* table);

// The XLFD part of a fonts.scale entry: "-foundry-family-weight-slant-width--0-0-0-0-
// spacing-0-iso8859-1", NUL-terminated. Six fields of at most 99 characters and the fixed
// text around them always fit.
inline constexpr std::size_t kXlfdSize = 6 * kFieldSize + 32;
struct XlfdName {
    char text[kXlfdSize];
    std::size_t length;
};

// Reads the header from in up to the word "eexec" and names the font. False, with out
// unspecified, when the input ends before "eexec".
bool nameFont(ByteSource& in, XlfdName& out);

}  // namespace t1xlfd
