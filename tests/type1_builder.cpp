/*
 * Assembles a complete Type 1 font in memory from a recipe. buildFont joins the cleartext header,
 * the encrypted private part and the closing zeros, then wraps them for the chosen container.
 * Glyph and Subr programs are encrypted twice: once each with key 4330 while plainPrivate embeds
 * them, and again with 55665 as part of the whole private text. The functions share no state, and
 * strings serve as byte buffers that may hold zeros and non-ASCII bytes.
 */
#include "tempdir.hpp"
#include "type1_builder.hpp"

#include <cstdio>

namespace t1xlfd::testing {
namespace {

// "0 500 hsbw endchar": 0 is 139, 500 is 248 136 (two-byte form), hsbw 13, endchar 14.
constexpr unsigned char kEmptyGlyph[] = {139, 248, 136, 13, 14};
// "return"
constexpr unsigned char kReturn[] = {11};

// Breaks after the byte that reaches lineLength digits, so an odd 63 breaks at 64. The closing
// newline is unconditional: 32 bytes at 64 digits a line end in a newline and then an empty line.
std::string hexLines(std::string_view bytes, int lineLength) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    int column = 0;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
        column += 2;
        if (lineLength > 0 && column >= lineLength) {
            out += '\n';
            column = 0;
        }
    }
    out += '\n';
    return out;
}

// Eight lines of 64 zeros, 512 in all; cleartomark then clears the mark that the private part
// pushes just before closefile.
std::string trailer() {
    std::string out;
    for (int line = 0; line < 8; ++line) out += std::string(64, '0') + "\n";
    return out + "cleartomark\n";
}

}  // namespace

std::string eexecEncrypt(std::string_view plain, std::uint16_t r) {
    std::string out;
    out.reserve(plain.size());
    for (unsigned char p : plain) {
        const auto c = static_cast<unsigned char>(p ^ (r >> 8));
        out += static_cast<char>(c);
        // The key advances on the cipher byte, not the plain one, so a decryptor can follow it.
        // From r = 55665 (0xD971), plain 0x11 gives 0x11 ^ 0xD9 = 0xC8 and the next r is 8452. The
        // unsigned factor matters: the product can exceed the range of a 32-bit int.
        r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
    }
    return out;
}

std::string charstringNumber(int value) {
    std::string out;
    if (value >= -107 && value <= 107) {
        out += static_cast<char>(value + 139);
    } else if (value >= 108 && value <= 1131) {
        // 500 gives 392, so 1 + 247 = 248 and then 136; -500 gives 252 and 136 in the negative
        // branch. The limit of 1131 leaves 1023, hence first bytes 247-250 here and 251-254 there.
        out += static_cast<char>((value - 108) / 256 + 247);
        out += static_cast<char>((value - 108) % 256);
    } else if (value <= -108 && value >= -1131) {
        out += static_cast<char>((-value - 108) / 256 + 251);
        out += static_cast<char>((-value - 108) % 256);
    } else {
        // Marker 255, then the value in two's complement, most significant byte first: 2000
        // becomes 255 0 0 7 208.
        out += static_cast<char>(255);
        for (int shift = 24; shift >= 0; shift -= 8)
            out += static_cast<char>((static_cast<std::uint32_t>(value) >> shift) & 0xFF);
    }
    return out;
}

// The result is four bytes longer than plain, and that longer size is what must stand before RD.
// The private part sets no lenIV, so readers skip the default four bytes.
std::string encryptedCharstring(std::string_view plain) {
    return eexecEncrypt(std::string("\x01\x02\x03\x04", 4) + std::string(plain), 4330);
}

std::string cleartext(const Type1Recipe& recipe) {
    std::string t = "%!PS-AdobeFont-1.0: " + recipe.fontName + " 001.000\n";
    t += "11 dict begin\n";
    t += "/FontInfo 4 dict dup begin\n";
    if (!recipe.fullName.empty()) t += "/FullName (" + recipe.fullName + ") readonly def\n";
    t += "/FamilyName (" + recipe.familyName + ") readonly def\n";
    t += "/Weight (" + recipe.weight + ") readonly def\n";
    t += "/ItalicAngle 0 def\n/isFixedPitch false def\nend readonly def\n";
    t += "/FontName /" + recipe.fontName + " def\n";
    t += "/PaintType 0 def\n/FontType 1 def\n";
    t += "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n";
    // An encoding array wins over ownEncoding, which wins over namedEncoding.
    if (!recipe.encodingArray.empty()) {
        t += "/Encoding [";
        for (const auto& name : recipe.encodingArray) t += " /" + name;
        t += " ] def\n";
    } else if (!recipe.ownEncoding.empty()) {
        t += "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n";
        for (const auto& [code, name] : recipe.ownEncoding) {
            t += testing_support::numbered("dup ", code) + " /" + name + " put\n";
        }
        t += "readonly def\n";
    } else {
        t += "/Encoding " + recipe.namedEncoding + " def\n";
    }
    t += "/FontBBox {0 0 500 700} readonly def\n";
    t += "currentdict end\ncurrentfile eexec\n";
    return t;
}

std::string plainPrivate(const Type1Recipe& recipe) {
    // The override is encrypted as it stands, so it must bring its own four leading bytes.
    if (!recipe.privateOverride.empty()) return recipe.privateOverride;
    const std::string rd = recipe.dashBarTokens ? "-|" : "RD";
    const std::string nd = recipe.dashBarTokens ? "|-" : "ND";
    const std::string np = recipe.dashBarTokens ? "|" : "NP";
    // Under key 55665 the first byte becomes 0xC8, neither white space nor a hex digit, which lets
    // a reader recognise binary eexec data.
    std::string p = "\x11\x22\x33\x44";
    p += "dup /Private 8 dict dup begin\n";
    p += "/" + rd + "{string currentfile exch readstring pop}executeonly def\n";
    p += "/" + nd + "{noaccess def}executeonly def\n";
    p += "/" + np + "{noaccess put}executeonly def\n";
    p += "/BlueValues [-10 0 700 710] def\n/MinFeature {16 16} def\n/password 5839 def\n";
    if (recipe.subrs > 0) {
        p += testing_support::numbered("/Subrs ", recipe.subrs) + " array\n";
        const std::string subr =
            encryptedCharstring(std::string_view(reinterpret_cast<const char*>(kReturn), sizeof kReturn));
        for (int i = 0; i < recipe.subrs; ++i) {
            // The count covers the encrypted bytes: "return" is 1 + 4 = 5. Exactly one space may
            // follow RD, since readstring takes the bytes right after it.
            p += testing_support::numbered("dup ", i) + testing_support::numbered(" ", subr.size()) + " " + rd + " " +
                 subr + " " + np + "\n";
        }
        p += nd + "\n";
    }
    p += testing_support::numbered("2 index /CharStrings ", recipe.glyphs.size()) + " dict dup begin\n";
    const std::string emptyGlyph =
        encryptedCharstring(std::string_view(reinterpret_cast<const char*>(kEmptyGlyph), sizeof kEmptyGlyph));
    for (const auto& name : recipe.glyphs) {
        const auto width = recipe.advanceWidths.find(name);
        // Widths for names not in glyphs are ignored.
        const std::string glyph = width == recipe.advanceWidths.end()
                                      ? emptyGlyph
                                      : encryptedCharstring(charstringNumber(0) + charstringNumber(width->second) +
                                                            "\x0d\x0e");  // hsbw endchar
        p += "/" + name + testing_support::numbered(" ", glyph.size()) + " " + rd + " " + glyph + " " + nd + "\n";
    }
    // The two "end"s close CharStrings and Private; the first put stores CharStrings in the font
    // dictionary, which "2 index" fetched, and the second stores Private.
    p += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n";
    p += "mark currentfile closefile\n";
    return p;
}

// Length bytes go least significant first: 300 becomes 2C 01 00 00. Type 3 ignores length.
std::string pfbSegmentHeader(int type, std::uint32_t length) {
    std::string h;
    h += '\x80';
    h += static_cast<char>(type);
    if (type == 3) return h;
    for (int shift = 0; shift < 32; shift += 8) h += static_cast<char>((length >> shift) & 0xFF);
    return h;
}

std::string pfbSegment(int type, std::string_view data) {
    return pfbSegmentHeader(type, static_cast<std::uint32_t>(data.size())) + std::string(data);
}

std::vector<unsigned char> buildFont(const Type1Recipe& recipe) {
    const std::string clear = recipe.cleartextOverride.empty() ? cleartext(recipe) : recipe.cleartextOverride;
    // Encrypted as one stream before any splitting, so the PFB binary segments must be joined
    // again before decryption.
    const std::string cipher = eexecEncrypt(plainPrivate(recipe), 55665);
    std::string file;
    switch (recipe.container) {
        case Container::Pfb: {
            std::string head = clear;
            // afterEexec takes the place of this newline, so a test controls exactly what
            // separates "eexec" from the cipher.
            if (head.ends_with("\n")) head.pop_back();
            file += pfbSegment(1, head + recipe.afterEexec);
            std::size_t from = 0;
            for (std::size_t cut : recipe.binarySplits) {
                // Cuts must ascend and lie inside the cipher; others are skipped, so no segment is
                // empty. Cuts 10, 10, 5, 20 act as 10, 20.
                if (cut <= from || cut >= cipher.size()) continue;
                file += pfbSegment(2, std::string_view(cipher).substr(from, cut - from));
                from = cut;
            }
            file += pfbSegment(2, std::string_view(cipher).substr(from));
            file += pfbSegment(1, trailer());
            if (recipe.pfbEndMarker) file += pfbSegmentHeader(3, 0);
            break;
        }
        case Container::PfaHex:
        case Container::PfaBinary: {
            std::string head = clear;
            if (head.ends_with("\n")) head.pop_back();
            file = head + recipe.afterEexec;
            file += recipe.container == Container::PfaHex ? hexLines(cipher, recipe.hexLineLength) : cipher + "\n";
            file += trailer();
            break;
        }
    }
    return {file.begin(), file.end()};
}

// With nothing left out this gives 192 names: .notdef, 95 for 0x20-0x7E and 96 for 0xA0-0xFF.
// Codes in leftOut outside those ranges have no effect.
std::vector<std::string> latin1GlyphNames(const std::set<unsigned>& leftOut) {
    std::vector<std::string> names = {".notdef"};
    char name[16];
    for (unsigned code = 0x20; code <= 0xFF; ++code) {
        if ((code >= 0x7F && code < 0xA0) || leftOut.count(code)) continue;
        std::snprintf(name, sizeof name, "uni%04X", code);
        names.emplace_back(name);
    }
    return names;
}

}  // namespace t1xlfd::testing
