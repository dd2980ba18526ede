// Where the parts of a Type 1 font lie in its container (type1_container.hpp), with
// FreeType's rules (t1parse.c): the whole-font reader's side of the container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "type1_container.hpp"

namespace t1xlfd {

// Where the dictionaries of a font are: the cleartext one (for a PFA the whole file, as
// FreeType parses it, up to "eexec") and, for a PFB, the encrypted private part.
struct Layout {
    std::span<const unsigned char> base;
    bool pfb = false;
    std::size_t firstBinary = 0;    // PFB: offset of the first binary segment's header
    std::size_t privateLength = 0;  // PFB: sum of the binary segments
};

// FreeType: a font begins with "%!PS-AdobeFont" or "%!FontType", after the header of a
// first text segment if there is one. A PFB's base dictionary is that segment alone; the
// private part is every binary segment that follows it directly, until another tag; the
// tag after the last one must be readable (a file ending right after it fails). The reason
// (font/reasons.hpp), or nullptr.
const char* findLayout(std::span<const unsigned char> file, Layout& layout);

// A PFA's private part, from the end of its "eexec" token on.
struct PfaPrivate {
    std::size_t cleartextEnd = 0;  // past the line that holds "eexec"
    std::size_t start = 0;         // the first cipher byte, or its first hex digit
    bool hex = false;
    std::size_t length = 0;  // cipher bytes
};

// FreeType: after "eexec", spaces, tabs and newlines (a carriage return only when the
// file's lines do not end with it alone); four hex digits there make the rest hex, else
// binary. The reason, or nullptr.
const char* findPfaPrivate(std::span<const unsigned char> file, std::size_t afterEexec, PfaPrivate& out);

// Decodes the PFA hex digits from file[pos] on into out, as far as out holds or the digits
// go, and returns the count of bytes written; pos moves past the digits read. As FreeType's
// hex decoder: white space (NUL and form feed included) between digits is skipped, the
// first other non-hex byte ends the data, an odd last digit is padded with 0.
std::size_t decodeHex(std::span<const unsigned char> file, std::size_t& pos, std::span<unsigned char> out);

}  // namespace t1xlfd
