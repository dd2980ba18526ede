// The two containers of a Type 1 font, and the one place that tells them apart. A PFB file
// is a chain of segments, each behind a six-byte header: 0x80, the segment's type (1 text,
// 2 binary, 3 the end) and the length of its data as a 32-bit little-endian number. A PFA
// is the font's text itself, "%!" first, with the private part after "eexec" in hex digits
// or binary. The header's naming (a byte stream), the reading of font files and the
// whole-font reader all go by these facts; the functions declared at the end are the
// whole-font reader's, with FreeType's rules (t1parse.c) for where each part lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace t1xlfd::font {

inline constexpr unsigned char kSegmentMarker = 0x80;
enum SegmentType : unsigned char { kTextSegment = 1, kBinarySegment = 2, kEndSegment = 3 };
inline constexpr std::size_t kSegmentHeaderSize = 6;

// The data length in the segment header at header[0..5].
constexpr std::uint32_t segmentLength(const unsigned char* header) {
    return std::uint32_t{header[2]} | std::uint32_t{header[3]} << 8 | std::uint32_t{header[4]} << 16 |
           std::uint32_t{header[5]} << 24;
}

// Whether the bytes at `at` start a segment header of that type (the length not looked at).
constexpr bool startsSegment(std::span<const unsigned char> file, std::size_t at, SegmentType type) {
    return at <= file.size() && file.size() - at >= 2 && file[at] == kSegmentMarker && file[at + 1] == type;
}

// What the first bytes of a file say it is: a PFB opens with a whole text segment header,
// a PFA with "%!".
enum class Container { Pfb, Pfa, None };
constexpr Container containerOf(std::span<const unsigned char> start) {
    if (start.size() >= kSegmentHeaderSize && startsSegment(start, 0, kTextSegment)) return Container::Pfb;
    if (start.size() >= 2 && start[0] == '%' && start[1] == '!') return Container::Pfa;
    return Container::None;
}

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
// (font_program.hpp), or nullptr.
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

}  // namespace t1xlfd::font
