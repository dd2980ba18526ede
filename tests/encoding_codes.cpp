// encoding-codes [--strict] ENCODING: the codes of an X registry-encoding, as libfontenc
// defines them, one line each: "CODE UNICODE REQUIRED SCRIPT" (CODE and UNICODE as four
// lowercase hex digits, UNICODE 0000 where the encoding gives none, REQUIRED and SCRIPT 1
// or 0).
//
// A code is listed when the encoding gives it a glyph name or a Unicode value. It is
// required, that is a font listed under this encoding must show a glyph for it, unless its
// Unicode value is a control character, U+00A0 or U+00AD: fonts rarely draw those, and the
// X server shows nothing wrong by leaving them blank. Of an 8-bit encoding of mostly letters
// only the codes of letters, digits and ASCII are required, unless --strict: the coverage
// rule of t1xlfd-scale (src/encodings/encodings.hpp), the character of a code asked for by glyph name
// being the one its name maps to. A font that lacks a required code is listed all the same
// when the encoding is one of a script other than Latin (at least kScriptLetterPercent of
// its letters beyond ASCII of one script, neither Latin nor Common) and it shows every code
// marked SCRIPT: the letters of that script, the digits and the space. SCRIPT is 0
// everywhere else, and with --strict.
//
// Which mapping counts follows the X server's FreeType backend (libXfont, FTPickMapping):
// Type 1 fonts have PostScript glyph names, so an encoding with a postscript mapping is
// looked up by glyph name (FontEncName), any other through the font's Unicode charmap
// (FontEncRecode). An encoding that libfontenc does not know, or that has neither mapping,
// cannot be served for a Type 1 font: exit status 1 with a message.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "encodings.hpp"
#include "glyph_unicode.hpp"

extern "C" {
#include <X11/fonts/fontenc.h>
}

namespace {

// Unicode values whose codes need not show a glyph.
bool isExemptUnicode(unsigned unicode) {
    return unicode <= 0x1F || (unicode >= 0x7F && unicode <= 0x9F) || unicode == 0xA0 || unicode == 0xAD;
}

// The glyph name the server asks the font for, or nullptr; ".notdef" names no glyph.
const char* glyphNameOf(unsigned code, FontMapPtr names) {
    if (names == nullptr) return nullptr;
    const char* name = FontEncName(code, names);
    return (name != nullptr && std::strcmp(name, ".notdef") != 0) ? name : nullptr;
}

unsigned unicodeOf(unsigned code, FontMapPtr unicode) { return unicode == nullptr ? 0 : FontEncRecode(code, unicode); }

struct Code {
    unsigned code, value;
    bool required;
    t1xlfd::CharacterKind kind;  // of a required code's character
    char32_t character;
    bool ofTheScript = false;
};

// One code's line, if the encoding defines the code at all.
bool describeCode(unsigned code, FontMapPtr names, FontMapPtr unicode, Code& out) {
    const char* name = glyphNameOf(code, names);
    const unsigned value = unicodeOf(code, unicode);
    bool required = false;
    if (names != nullptr) {
        // Looked up by name: required when named, unless the encoding's own Unicode
        // table says the code is a control or a blank-by-convention character.
        required = name != nullptr && !(value != 0 && isExemptUnicode(value));
        if (name == nullptr && value == 0) return false;
    } else {
        // libfontenc recodes an undefined code to 0 or to itself (a control, here).
        required = !isExemptUnicode(value);
        if (value == 0) return false;
    }
    const char32_t character = names != nullptr ? (name ? t1xlfd::unicodeOfGlyphName(name) : 0) : value;
    out = {code, value, required, t1xlfd::characterKind(character), character};
    return true;
}

// Marks the codes of the letters of the script that most of the required letters beyond
// ASCII are of, of the digits and of the space, where there is such a script.
void markScript(std::vector<Code>& codes) {
    std::map<std::string_view, std::size_t> letters;
    std::size_t beyondAscii = 0;
    for (const Code& code : codes) {
        if (!code.required || code.kind != t1xlfd::CharacterKind::Letter || code.character <= 0x7F) continue;
        ++beyondAscii;
        ++letters[t1xlfd::letterScript(code.character)];
    }
    std::string_view script;
    for (const auto& [name, count] : letters)
        if (name != "Latin" && name != "Common" && count * 100 >= beyondAscii * t1xlfd::kScriptLetterPercent)
            script = name;
    if (script.empty()) return;
    for (Code& code : codes)
        code.ofTheScript =
            code.required &&
            (code.kind == t1xlfd::CharacterKind::Digit || code.character == U' ' ||
             (code.kind == t1xlfd::CharacterKind::Letter && t1xlfd::letterScript(code.character) == script));
}

// Every code of the encoding: bytes first..size-1, or rows first..size-1 of columns
// first_col..row_size-1 for a two-byte encoding; of an 8-bit one of mostly letters, only
// the codes of letters, digits and ASCII required unless strict.
void printCodes(const FontEncRec& encoding, FontMapPtr names, FontMapPtr unicode, bool strict) {
    std::vector<Code> codes;
    Code c{};
    if (encoding.row_size == 0) {
        for (int code = encoding.first; code < encoding.size; ++code)
            if (describeCode(code, names, unicode, c)) codes.push_back(c);
        std::size_t asked = 0, letters = 0;
        for (const Code& code : codes) {
            asked += code.required;
            letters += code.required && code.kind == t1xlfd::CharacterKind::Letter;
        }
        const bool forSymbols = letters * 100 < asked * t1xlfd::kTextEncodingLetterPercent;
        if (encoding.size <= 256 && !strict && !forSymbols) {
            markScript(codes);
            for (Code& code : codes) code.required &= code.kind != t1xlfd::CharacterKind::Other;
        }
    } else {
        for (int row = encoding.first; row < encoding.size; ++row)
            for (int column = encoding.first_col; column < encoding.row_size; ++column)
                if (describeCode(row * 256 + column, names, unicode, c)) codes.push_back(c);
    }
    for (const Code& code : codes)
        std::printf("%04x %04x %d %d\n", code.code, code.value, code.required ? 1 : 0, code.ofTheScript ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
    const bool strict = argc == 3 && std::strcmp(argv[1], "--strict") == 0;
    if (argc != 2 && !strict) {
        std::fprintf(stderr, "usage: encoding-codes [--strict] ENCODING\n");
        return 2;
    }
    argv += strict;
    FontEncPtr encoding = FontEncFind(argv[1], nullptr);
    if (encoding == nullptr) {
        std::fprintf(stderr, "encoding-codes: libfontenc does not know %s\n", argv[1]);
        return 1;
    }
    FontMapPtr names = FontMapFind(encoding, FONT_ENCODING_POSTSCRIPT, -1, -1);
    FontMapPtr unicode = FontMapFind(encoding, FONT_ENCODING_UNICODE, -1, -1);
    if (names == nullptr && unicode == nullptr) {
        std::fprintf(stderr, "encoding-codes: %s maps codes neither to glyph names nor to Unicode\n", argv[1]);
        return 1;
    }
    printCodes(*encoding, names, unicode, strict);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
