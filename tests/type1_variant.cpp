// type1-variant KIND IN OUT: writes a variant of the Type 1 font IN that names and draws
// exactly like it but is stored differently, to check that readers do not depend on the
// storage. KIND is one of
//   cr     the cleartext with every line end (CR LF, LF) turned into a lone CR, as fonts
//          from classic Mac OS have them; in a .pfb the text segments' lengths follow.
//   pad1a  a .pfb whose first segment is padded with spaces before "eexec" until one of
//          its four length bytes is 0x1A, the byte that text-mode readers on some systems
//          take for the end of the file.
//   pfa-cr a .pfa made from a .pfb: text segments as they are but with CR line ends, the
//          binary segment as hexadecimal lines of 64 digits, each line ending in CR.
// Exit status 1 with a message when IN is no .pfb where one is needed, or on I/O errors.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// One segment of a .pfb: 0x80, the type (1 text, 2 binary, 3 end), four length bytes
// least significant first, then the data (the end segment has no length and no data).
struct Segment {
    int type;
    Bytes data;
};
constexpr int kText = 1, kBinary = 2, kEnd = 3;

bool readFile(const char* path, Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

bool writeFile(const char* path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out.flush());
}

std::uint32_t lengthAt(const Bytes& bytes, std::size_t at) {
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<unsigned char>(bytes[at + i]);
    return length;
}

bool parsePfb(const Bytes& bytes, std::vector<Segment>& segments) {
    std::size_t at = 0;
    while (at + 2 <= bytes.size() && static_cast<unsigned char>(bytes[at]) == 0x80) {
        const int type = bytes[at + 1];
        if (type == kEnd) return true;
        if ((type != kText && type != kBinary) || at + 6 > bytes.size()) return false;
        const std::uint32_t length = lengthAt(bytes, at + 2);
        if (bytes.size() - (at + 6) < length) return false;
        segments.push_back({type, bytes.substr(at + 6, length)});
        at += 6 + length;
    }
    return false;
}

Bytes pfbBytes(const std::vector<Segment>& segments) {
    Bytes out;
    for (const Segment& segment : segments) {
        out += '\x80';
        out += static_cast<char>(segment.type);
        for (int i = 0; i < 4; ++i) out += static_cast<char>(segment.data.size() >> (8 * i) & 0xFF);
        out += segment.data;
    }
    return out + "\x80\x03";
}

Bytes withCrLineEnds(const Bytes& text) {
    Bytes out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i] == '\n' ? '\r' : text[i];
    }
    return out;
}

bool hasByte1A(std::size_t length) {
    for (int i = 0; i < 4; ++i)
        if ((length >> (8 * i) & 0xFF) == 0x1A) return true;
    return false;
}

// Spaces before the last "eexec" of the first segment, as few as give a 0x1A length byte.
bool padFirstSegment(std::vector<Segment>& segments) {
    if (segments.empty() || segments[0].type != kText) return false;
    Bytes& text = segments[0].data;
    const std::size_t eexec = text.rfind("eexec");
    if (eexec == Bytes::npos) return false;
    std::size_t spaces = 1;
    while (!hasByte1A(text.size() + spaces)) ++spaces;
    text.insert(eexec, spaces, ' ');
    return true;
}

Bytes hexLinesWithCr(const Bytes& binary) {
    static constexpr char kDigits[] = "0123456789abcdef";
    constexpr std::size_t kBytesPerLine = 32;
    Bytes out;
    for (std::size_t i = 0; i < binary.size(); ++i) {
        const auto byte = static_cast<unsigned char>(binary[i]);
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
        if ((i + 1) % kBytesPerLine == 0 || i + 1 == binary.size()) out += '\r';
    }
    return out;
}

Bytes pfaWithCr(const std::vector<Segment>& segments) {
    Bytes out;
    for (const Segment& segment : segments) {
        if (segment.type == kBinary && !out.empty() && out.back() != '\r') out += '\r';
        out += segment.type == kText ? withCrLineEnds(segment.data) : hexLinesWithCr(segment.data);
    }
    return out;
}

int failWith(const char* message, const char* path) {
    std::fprintf(stderr, "type1-variant: %s: %s\n", message, path);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: type1-variant cr|pad1a|pfa-cr IN OUT\n");
        return 2;
    }
    const std::string kind = argv[1];
    Bytes bytes;
    if (!readFile(argv[2], bytes)) return failWith("cannot read", argv[2]);
    std::vector<Segment> segments;
    const bool isPfb = parsePfb(bytes, segments);
    Bytes out;
    if (kind == "cr") {
        if (isPfb)
            for (Segment& segment : segments)
                if (segment.type == kText) segment.data = withCrLineEnds(segment.data);
        out = isPfb ? pfbBytes(segments) : withCrLineEnds(bytes);
    } else if (kind == "pad1a") {
        if (!isPfb || !padFirstSegment(segments)) return failWith("no .pfb with eexec in its first segment", argv[2]);
        out = pfbBytes(segments);
    } else if (kind == "pfa-cr") {
        if (!isPfb) return failWith("not a .pfb", argv[2]);
        out = pfaWithCr(segments);
    } else {
        std::fprintf(stderr, "type1-variant: unknown kind %s\n", argv[1]);
        return 2;
    }
    return writeFile(argv[3], out) ? 0 : failWith("cannot write", argv[3]);
}
