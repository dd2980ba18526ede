// make-header BYTES: writes BYTES of text shaped like the cleartexts of Type 1 fonts one
// after the other: each a font dictionary with its FontInfo (the words every header has:
// /FontType, /FontMatrix, /FontName, /FontBBox, /FontInfo, /FullName, ...), then about 64
// encoding entries, procedures, numbers, strings and comments, as Debian's fonts have on
// average; then "currentfile eexec". The text is the same on every run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kGlyphs[] = {
    "space",      "exclam",     "quotedbl", "numbersign", "dollar", "percent",     "ampersand", "quoteright",
    "parenleft",  "parenright", "asterisk", "plus",       "comma",  "hyphen",      "period",    "slash",
    "zero",       "one",        "two",      "three",      "four",   "five",        "six",       "seven",
    "eight",      "nine",       "colon",    "semicolon",  "A",      "B",           "C",         "Eacute",
    "Germandbls", "a",          "b",        "c",          "fi",     "fl",          "ff",        "ffi",
    "iacute",     "i",          "n",        "ntilde",     "w",      "wcircumflex", "eth",       "e",
    "eacute",     "germandbls", "uni0041",  ".notdef"};

constexpr const char* kLines[] = {
    "/FontBBox {-168 -218 1000 898} readonly def\n",
    "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n",
    "0 1 255 {1 index exch /.notdef put} for\n",
    "/UniqueID 5020931 def\n",
    "(Digitized data copyright 1987 by a made-up foundry) readonly def\n",
    "% comment: glyph outlines follow in the encrypted part\n",
    "/PaintType 0 def /FontType 1 def /StrokeWidth 0 def\n",
    "dup /Private 8 dict dup begin /RD {string currentfile exch readstring pop} executeonly def\n",
    "/BlueValues [-14 0 683 697 450 464 524 537] def\n",
    "end readonly def\n",
    "mark {currentfile closefile} stopped pop cleartomark\n",
};

// What a font's cleartext opens with, up to its encoding. /FontType and its kin share their
// first bytes with /FontName, which makes them the words the scan must tell from a key.
constexpr const char* kFontDictionary =
    "%!PS-AdobeFont-1.0: Benchmark-Regular 001.000\n"
    "11 dict begin\n/FontType 1 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
    "/FontName /Benchmark-Regular def\n/FontBBox {-168 -218 1000 898} readonly def\n/PaintType 0 def\n"
    "/FontInfo 9 dict dup begin\n/version (001.000) readonly def\n"
    "/Notice (Copyright (c) 2026 URW, made up for a benchmark) readonly def\n"
    "/FullName (Benchmark Regular) readonly def\n/FamilyName (Benchmark) readonly def\n"
    "/Weight (Regular) readonly def\n/ItalicAngle 0 def\n/isFixedPitch false def\n"
    "/UnderlinePosition -100 def\n/UnderlineThickness 50 def\nend readonly def\n/Encoding 256 array\n";

// Lines of encoding and the rest between two font dictionaries.
constexpr unsigned kLinesAFont = 64;

class Random {
public:
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

private:
    std::uint32_t state_ = 2463534242u;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make-header BYTES\n", stderr);
        return 2;
    }
    const unsigned long long total = std::strtoull(argv[1], nullptr, 10);
    std::string text;
    Random random;
    unsigned long long written = 0;
    const char* tail = "currentfile eexec\n";
    const unsigned long long body = total > 64 ? total - std::string(tail).size() : 0;
    for (unsigned long long line = 0; written < body; ++line) {
        const std::uint32_t r = random.next();
        if (line % kLinesAFont == 0) {
            text += kFontDictionary;
        } else if (r % 8 == 0) {
            text += kLines[(r >> 8) % (sizeof kLines / sizeof *kLines)];
        } else {
            text += "dup " + std::to_string((r >> 8) % 256) + " /" +
                    kGlyphs[(r >> 16) % (sizeof kGlyphs / sizeof *kGlyphs)] + " put\n";
        }
        if (text.size() >= (1u << 16) || written + text.size() >= body) {
            if (written + text.size() > body) text.resize(body - written);
            std::fwrite(text.data(), 1, text.size(), stdout);
            written += text.size();
            text.clear();
        }
    }
    std::fputs(tail, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
