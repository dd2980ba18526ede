// A PFB file is a chain of segments, each behind a six-byte header: 0x80, the segment's type
// (1 text, 2 binary, 3 the end) and the length of its data as a 32-bit little-endian number.
#pragma once

#include <cstddef>
#include <cstdint>

namespace t1xlfd::pfb {

inline constexpr std::size_t kHeaderSize = 6;

// The data length in the segment header at header[0..5].
constexpr std::uint32_t segmentLength(const unsigned char* header) {
    return std::uint32_t{header[2]} | std::uint32_t{header[3]} << 8 | std::uint32_t{header[4]} << 16 |
           std::uint32_t{header[5]} << 24;
}

}  // namespace t1xlfd::pfb
