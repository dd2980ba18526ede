// The containers' layout as FreeType's Type 1 loader finds it (t1parse.c).
#include "container.hpp"

#include <cstring>
#include <string_view>

#include "ps_chars.hpp"
#include "reasons.hpp"

namespace t1xlfd {
namespace {

bool startsWith(std::span<const unsigned char> file, std::size_t at, std::string_view text) {
    // The size is compared first, so a file shorter than the text gives false and memcmp stays
    // inside it.
    return file.size() >= at + text.size() && std::memcmp(file.data() + at, text.data(), text.size()) == 0;
}

// The end of the line that holds the byte at `from`: past its "\n", "\r\n" or "\r".
std::size_t endOfLine(std::span<const unsigned char> file, std::size_t from) {
    while (from < file.size() && file[from] != '\n' && file[from] != '\r') ++from;
    // "\r" is tried before "\n", so "\r\n" goes as one line end, while "\n\r" leaves its "\r" to
    // the next line.
    if (from < file.size() && file[from] == '\r') ++from;
    if (from < file.size() && file[from] == '\n') ++from;
    return from;
}

}  // namespace

// privateLength is added up in place and a PFA sets base alone, so layout must come in freshly
// constructed. On a failure it may be left partly filled.
const char* findLayout(std::span<const unsigned char> file, Layout& layout) {
    const bool pfb = containerOf(file) == Container::Pfb;
    const std::size_t header = pfb ? kSegmentHeaderSize : 0;
    if (!startsWith(file, header, "%!PS-AdobeFont") && !startsWith(file, header, "%!FontType")) {
        return reason::kNotType1;
    }
    if (!pfb) {
        layout.base = file;
        return nullptr;
    }
    const std::size_t baseLength = segmentLength(file.data());
    // Compared by subtraction, so a huge length cannot wrap a sum; the match above proved that the
    // file is longer than the header.
    if (baseLength > file.size() - kSegmentHeaderSize) return reason::kSegmentPastEnd;
    layout.pfb = true;
    layout.base = file.subspan(kSegmentHeaderSize, baseLength);
    layout.firstBinary = kSegmentHeaderSize + baseLength;
    std::size_t pos = layout.firstBinary;
    for (;;) {
        // pos never passes the file's end, as each length was checked before it was added, so
        // these subtractions cannot wrap.
        if (file.size() - pos < 2) return reason::kSegmentsUnterminated;
        if (!startsSegment(file, pos, kBinarySegment)) break;
        if (file.size() - pos < kSegmentHeaderSize) return reason::kSegmentsUnterminated;
        const std::size_t length = segmentLength(file.data() + pos);
        if (length > file.size() - pos - kSegmentHeaderSize) return reason::kSegmentPastEnd;
        layout.privateLength += length;
        pos += kSegmentHeaderSize + length;
    }
    return nullptr;
}

const char* findPfaPrivate(std::span<const unsigned char> file, std::size_t afterEexec, PfaPrivate& out) {
    const std::size_t after = afterEexec;
    out.cleartextEnd = endOfLine(file, after);
    const unsigned char* lf =
        static_cast<const unsigned char*>(std::memchr(file.data() + after, '\n', file.size() - after));
    const unsigned char* cr =
        static_cast<const unsigned char*>(std::memchr(file.data() + after, '\r', file.size() - after));
    // A "\r" stays unskipped only where a "\n" comes before the first one: in "\n\r" the "\r" is
    // then taken as the first cipher byte.
    const bool skipCr = lf == nullptr || cr == nullptr || cr < lf;
    std::size_t at = after;
    while (at < file.size() &&
           (file[at] == ' ' || file[at] == '\t' || file[at] == '\n' || (skipCr && file[at] == '\r')))
        ++at;
    if (at >= file.size()) return reason::kEexecTruncated;

    out.start = at;
    out.hex =
        at + 3 < file.size() && isHex(file[at]) && isHex(file[at + 1]) && isHex(file[at + 2]) && isHex(file[at + 3]);
    if (out.hex) {
        std::size_t digits = 0;
        // Stops at the same byte as decodeHex and rounds up as its padding does, so length matches
        // what it yields: 5 digits make 3 bytes.
        for (std::size_t i = at; i < file.size(); ++i) {
            if (isSpace(file[i])) continue;
            if (!isHex(file[i])) break;
            ++digits;
        }
        out.length = (digits + 1) / 2;
    } else {
        out.length = file.size() - at;
    }
    return nullptr;
}

std::size_t decodeHex(std::span<const unsigned char> file, std::size_t& pos, std::span<unsigned char> out) {
    std::size_t w = 0;
    // The leading 1 marks how many digits are held: "4A" takes pad from 1 to 0x14 to 0x14A, where
    // bit 0x100 tells that the byte 0x4A is complete.
    unsigned pad = 1;
    while (w < out.size() && pos < file.size()) {
        const unsigned char c = file[pos];
        if (isSpace(c)) {
            ++pos;
            continue;
        }
        if (!isHex(c)) break;
        ++pos;
        pad = pad << 4 | static_cast<unsigned>(kDigitValues[c]);
        if (pad & 0x100) {
            out[w++] = static_cast<unsigned char>(pad);
            pad = 1;
        }
    }
    // Only the last piece can end on an odd digit: a full one stops between bytes.
    if (pad != 1) out[w++] = static_cast<unsigned char>(pad << 4);
    // Zero when no digit is left, which CipherSource::next hands on as an empty piece that ends
    // Text's loops.
    return w;
}

}  // namespace t1xlfd
