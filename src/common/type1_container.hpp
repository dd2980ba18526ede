// The two containers of a Type 1 font, and the one place that tells them apart. A PFB file
// is a chain of segments, each behind a six-byte header: 0x80, the segment's type (1 text,
// 2 binary, 3 the end) and the length of its data as a 32-bit little-endian number. A PFA
// is the font's text itself, "%!" first, with the private part after "eexec" in hex digits
// or binary. The header's naming (a byte stream), the reading of font files and the
// whole-font reader (src/font/container.hpp) all go by these facts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace t1xlfd {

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

}  // namespace t1xlfd
