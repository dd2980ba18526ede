// Writes small made-up Type 1 fonts for the tests: PFB or PFA, a named or an own encoding,
// chosen glyph names and Subrs, the private part eexec-encrypted with the real cipher.
// The charstrings draw nothing ("0 500 hsbw endchar", or another advance width) but are
// encrypted and sized so that FreeType loads the font.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace t1xlfd::testing {

enum class Container { Pfb, PfaHex, PfaBinary };

struct Type1Recipe {
    Container container = Container::Pfb;
    std::string fontName = "Test-Regular";
    std::string familyName = "Test";
    std::string fullName;  // written only when not empty
    std::string weight = "Regular";
    // Used when ownEncoding is empty: "StandardEncoding", "ISOLatin1Encoding", "ExpertEncoding".
    std::string namedEncoding = "StandardEncoding";
    // (code, glyph name) entries written as "dup CODE /name put".
    std::vector<std::pair<int, std::string>> ownEncoding;
    // Written as "/Encoding [ /a /b ... ] def" instead, when non-empty.
    std::vector<std::string> encodingArray;
    std::vector<std::string> glyphs = {".notdef", "A", "B"};
    // Advance widths of glyphs (their hsbw); the others have 500.
    std::map<std::string, int> advanceWidths;
    int subrs = 4;
    bool dashBarTokens = false;             // "-|" and "|-" / "|" instead of RD, ND and NP
    std::string afterEexec = "\n";          // white space between "eexec" and the encrypted bytes
    int hexLineLength = 64;                 // PFA hex digits per line; 0 writes one long line
    std::vector<std::size_t> binarySplits;  // PFB: cut the encrypted part into segments here
    bool pfbEndMarker = true;               // PFB: close with the 0x80 0x03 segment
    // Replaces the whole plain private part (before encryption) when non-empty.
    std::string privateOverride;
    // Replaces the cleartext part (up to and including "currentfile eexec\n") when non-empty.
    std::string cleartextOverride;
};

// eexec encryption of plain bytes with the key r (55665 for the private part, 4330 for a
// charstring). The caller supplies the leading random bytes inside plain.
std::string eexecEncrypt(std::string_view plain, std::uint16_t r);

// The cleartext part up to and including the line with "currentfile eexec".
std::string cleartext(const Type1Recipe& recipe);

// The private part before encryption, with its four leading bytes.
std::string plainPrivate(const Type1Recipe& recipe);

// A Type 1 charstring number: one byte for -107..107, two up to +-1131, else five.
std::string charstringNumber(int value);

// A charstring as it appears in the font: lenIV = 4 leading bytes, encrypted with 4330.
std::string encryptedCharstring(std::string_view plain);

// The whole font file.
std::vector<unsigned char> buildFont(const Type1Recipe& recipe);

// .notdef and a glyph named uniXXXX for each printable code of ISO 8859-1 (0x20-0x7E,
// 0xA0-0xFF) but those left out: the glyphs of a font that covers ISO 8859-1.
std::vector<std::string> latin1GlyphNames(const std::set<unsigned>& leftOut = {});

// A PFB segment: 0x80, type, 32-bit little-endian length, data (no data for type 3).
std::string pfbSegment(int type, std::string_view data);
// The same header with a length that need not match the data.
std::string pfbSegmentHeader(int type, std::uint32_t length);

}  // namespace t1xlfd::testing
