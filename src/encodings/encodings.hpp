// The X server's 8-bit encodings, and which of them a Type 1 font covers.
//
// A font is listed in fonts.scale under an XLFD registry-encoding when the X server, opening
// the font through that name, shows a glyph in every code the rule asks for: in a text
// encoding, every code whose character is a letter, a decimal digit or printable ASCII, or, in
// one of a script other than Latin (koi8-r, iso8859-8), those of that script's letters, the
// digits and the space; in an encoding that exists for its symbols (mostly not letters:
// adobe-symbol, adobe-dingbats, dec-special), and in every encoding under
// CoverageRule::EveryCode, every code it defines.
// The tables here reproduce how the server (libXfont2's FreeType backend, with libfontenc)
// serves a Type 1 font through an encoding; docs/encodings.md tells the rules and their
// reasons.
//
// Finding an encoding E, as libfontenc's FontEncFind does: its built-in ones (kBuiltinNames
// in encodings.cpp) and those found before in the same load, by name or alias,
// letter case ignored; then the font folder's own encodings.dir; then the system one (the
// file FONT_ENCODINGS_DIRECTORY names, else libfontenc's built-in path). A name the folder's
// file lists whose file cannot be read or parsed falls through to the system file. The
// files are read by this program (encoding_file.hpp), one load knowing nothing of
// another: each folder gets what a fresh X server would find for it.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding_file.hpp"
#include "glyph_unicode.hpp"

namespace t1xlfd {

// Code points a font maps glyphs to, as FreeType's Unicode charmap reports them. libfontenc's
// tables hold 16-bit targets, so no 8-bit encoding asks for a code point beyond the BMP.
inline constexpr std::size_t kCodePointLimit = 0x10000;
using CodePointSet = std::bitset<kCodePointLimit>;

// Glyph names a font has, as indices into the glyph names the loaded encodings ask for.
inline constexpr std::size_t kMaxGlyphNames = 2048;
using GlyphNameSet = std::bitset<kMaxGlyphNames>;

// One bit per loaded encoding, in the order of EncodingSet.
inline constexpr std::size_t kMaxEncodings = 256;
using EncodingMask = std::bitset<kMaxEncodings>;

// A folder's own encodings are checked up to this many, so that the built-in and system ones
// (78 on Debian 12) and those of -a and -c always fit within kMaxEncodings.
inline constexpr std::size_t kMostFolderEncodings = 128;

inline constexpr std::size_t kCodesPerEncoding = 256;

// How the server finds the glyph of a code, and so what a cell of the table holds.
enum class Lookup : std::uint8_t {
    Unicode,       // a cell is a code point, through the Unicode charmap
    GlyphName,     // a cell is 1 + an index into the encoding set's glyph names
    AnyUnicode,    // iso10646-1: no table; listed when the font maps any glyph to Unicode
    FontSpecific,  // no table; listed when the font has its own encoding vector
};

// What a code's character is, for the rule of text encodings: a letter (Unicode general
// category L*), a decimal digit (Nd), other printable ASCII (U+0020..U+007E), or anything
// else (signs, symbols, box drawing, punctuation beyond ASCII, no character at all). A
// compatibility character (ª º µ, the ligature fi, half-width katakana: its decomposition is
// tagged) is another form of letters and counts as Other (scripts/make-letter-table).
enum class CharacterKind : std::uint8_t { Other, Letter, Digit, Ascii };
CharacterKind characterKind(char32_t codePoint);

// Which codes of an 8-bit encoding a font must show to be listed under it.
enum class CoverageRule : std::uint8_t {
    Text,       // in a text encoding the codes of letters, digits and ASCII; in one for symbols, all
    EveryCode,  // every code the encoding defines, in every encoding
};

// An encoding exists for its symbols when fewer than this share of the codes it asks for are
// letters. Measured on every encoding of xfonts-encodings and libfontenc (docs/encodings.md):
// the text encodings have 42.4 % (microsoft-cp1255) or more; jisx0201.1976-0 32.9 % (its
// half-width katakana are compatibility characters), dec-special 28.4 %, adobe-symbol 25.5 %,
// adobe-dingbats and the Arabic presentation forms none.
inline constexpr unsigned kTextEncodingLetterPercent = 38;

// The script of a letter, Unicode's Script property ("Latin", "Hebrew", "Common", ...); empty
// for a code point that is no letter (CharacterKind::Letter).
std::string_view letterScript(char32_t codePoint);

// A text encoding is one of a script other than Latin when at least this share of its
// letters beyond ASCII are of that one script (not Latin, not Common). Then a font that
// shows every letter of that script, every digit of the encoding and the space is listed
// under it too, whatever it shows of the Latin letters and the other ASCII signs: the Hebrew
// fonts of culmus that have no Latin letters, under iso8859-8. Measured on every encoding of
// xfonts-encodings and libfontenc (docs/encodings.md): the encodings of Greek, Cyrillic,
// Hebrew, Arabic, Thai, Lao and Armenian have 69.0 % (microsoft-cp1256) or more, the Latin
// ones with a few Greek letters 25.5 % (ibm-cp437) or less.
inline constexpr unsigned kScriptLetterPercent = 50;

struct Encoding {
    std::string name;  // the XLFD registry-encoding, e.g. "koi8-r"
    Lookup lookup = Lookup::Unicode;
    bool neverCovered = false;  // code 0 has a target, or a code asks for .notdef (docs/encodings.md)
    bool forSymbols = false;    // mostly not letters: every code must show under either rule
    // Per code: what must be present for the code to show; 0 where nothing is asked
    // (undefined, outside FIRSTINDEX..SIZE-1, or exempt).
    std::array<std::uint16_t, kCodesPerEncoding> cell{};
    // Per code with a cell: its character's kind, of the code point or, by glyph name, of
    // the code point the name maps to (Other for a name that maps to none).
    std::array<CharacterKind, kCodesPerEncoding> kind{};
    // The non-zero cells for the coverage check, from the highest code down: the letters
    // beyond ASCII, where fonts differ, before the ASCII almost every font has. required
    // holds every one (CoverageRule::EveryCode), textRequired those the text rule asks for.
    std::array<std::uint16_t, kCodesPerEncoding> required{};
    std::uint16_t requiredCount = 0;
    std::array<std::uint16_t, kCodesPerEncoding> textRequired{};
    std::uint16_t textRequiredCount = 0;
    // In a text encoding of a script other than Latin (kScriptLetterPercent): the script,
    // and the cells of its letters, the digits and the space, which are enough under the
    // text rule.
    // Empty and none elsewhere.
    std::string_view script;
    std::array<std::uint16_t, kCodesPerEncoding> scriptRequired{};
    std::uint16_t scriptRequiredCount = 0;
    const void* source = nullptr;  // the record found: names sharing it are one encoding
    // The encodings.dir the server reads it through (the folder's or the system's); empty
    // for libfontenc's built-in ones and the two rules.
    std::string listedIn;
};

// What the caller knows of the font beyond its code points and glyph names.
struct FontFacts {
    bool mapsAnyGlyphToUnicode = false;  // FreeType would give it a Unicode charmap
    bool hasOwnEncodingVector = false;   // an Encoding array, not StandardEncoding
};

// Whether the X server passes a code that maps to this code point even without a glyph.
bool isExemptCodePoint(std::uint32_t codePoint);

// Whether rule asks a font to show this code of e (a code with a cell).
bool mustShow(const Encoding& e, unsigned code, CoverageRule rule);

// Why a font is or is not listed under an encoding; covered() lists it exactly when Covered.
enum class Verdict : std::uint8_t {
    Covered,
    NoGlyphMapsToUnicode,  // iso10646-1 and the encodings looked up by Unicode: no Unicode charmap
    NoOwnEncodingVector,   // font-specific names
    NeverShownWhole,       // the encoding asks for code 0 or .notdef (docs/encodings.md)
    CodeWithoutGlyph,      // a code the rule asks for shows no glyph
};

using CodeSet = std::bitset<kCodesPerEncoding>;
// The codes of e that ask for a glyph the font lacks: by code point or by glyph name.
CodeSet blankCodes(const Encoding& e, const CodePointSet& codePoints, const GlyphNameSet& names);

// Whether the server serves this encoding name through a font's own encoding vector.
bool isFontSpecificName(std::string_view name);

// Glyph names an encoding asks for are found by fonts only up to this length: the longest
// glyph name the font reader reports.
inline constexpr std::size_t kLongestAskedGlyphName = 255;

// Checking fonts against loaded encodings, all of it in one block of plain data without
// pointers: a copy of it can be handed to worker processes, forked before the encodings were
// loaded, in memory shared with them. Made by EncodingSet, which forwards its checks here.
class CoverageCheck {
public:
    // The index of a glyph name that some encoding asks for, else nothing.
    std::optional<std::uint16_t> glyphNameIndex(std::string_view glyphName) const;
    // Marks glyphName in names when an encoding asks for it; glyphListSlot is its Adobe
    // Glyph List slot (glyphListSlotOf), which mostly spares the lookup by name.
    void markGlyphName(std::string_view glyphName, std::uint32_t glyphListSlot, GlyphNameSet& names) const;
    // The encodings the font covers. Allocates nothing.
    EncodingMask covered(const CodePointSet& codePoints, const GlyphNameSet& names, FontFacts facts) const;
    // Why the font is or is not listed under encoding e (in the order of the set).
    Verdict verdict(std::size_t e, const CodePointSet& codePoints, const GlyphNameSet& names, FontFacts facts) const;

    // Copies this into the storage of another: only the parts in use, so that fresh pages
    // there are touched only as far as needed.
    void copyInto(CoverageCheck& target) const;

private:
    friend class EncodingSet;
    static constexpr std::size_t kNameSlots = 2 * kMaxGlyphNames;  // open addressing, half full at most
    static constexpr std::uint16_t kUnmatchable = UINT16_MAX;      // a name longer than any font's

    struct Rule {  // what covers() needs of one Encoding
        Lookup lookup;
        bool neverCovered;
        std::uint16_t requiredCount;
        std::uint16_t scriptRequiredCount;  // 0: no script's letters alone are enough
        std::array<std::uint16_t, kCodesPerEncoding> required;
        std::array<std::uint16_t, kCodesPerEncoding> scriptRequired;
    };
    struct Name {
        std::uint16_t length;  // kUnmatchable for a name longer than kLongestAskedGlyphName
        char text[kLongestAskedGlyphName];
    };

    void clear();
    void addName(std::string_view glyphName);  // the next index

    std::uint16_t ruleCount_;
    std::uint16_t nameCount_;
    bool namesOutsideGlyphList_;                                     // some asked name has no list slot
    std::array<std::uint16_t, kGlyphListSlotCount> nameOfListSlot_;  // 1 + index, 0: not asked
    std::array<std::uint16_t, kNameSlots> nameSlots_;                // 1 + index, 0: empty
    std::array<Rule, kMaxEncodings> rules_;                          // [0, ruleCount_)
    std::array<Name, kMaxGlyphNames> names_;                         // [0, nameCount_)
};

// What is wrong with FONT_ENCODINGS_DIRECTORY when it is set but names no file (empty, or a
// path that leads to nothing): libfontenc then reads no encodings.dir but the font folder's,
// and says nothing, so the encodings are the built-in ones and the folder's. The note's
// path is the variable's value; nothing when it is unset or names something (what cannot
// be read is noted by every load, as for any encodings.dir).
std::optional<LoadNote> encodingsVariableNote();

// The variable that names the system's encodings.dir, as libfontenc reads it, and its value
// now (null where it is not set).
inline constexpr std::string_view kEncodingsVariable = "FONT_ENCODINGS_DIRECTORY";
const char* encodingsVariable();

// The encodings of one font folder: loaded, completed with add, then only read. check() is
// all that checking fonts needs, as plain data for worker processes to get a copy of.
class EncodingSet {
public:
    // Every 8-bit encoding the server would find for fonts in this folder, plus iso10646-1
    // and adobe-fontspecific, in order of name. Names that are aliases of one encoding
    // (microsoft-ansi of microsoft-cp1252, tis620-0 of iso8859-11) are one entry, under
    // the encoding's own name. A listed file whose header declares a row size or more than
    // 256 codes is read no further than its header (the large two-byte encodings would add
    // some 20 ms). Only regular files are read, within kLongestEncodingsDir and
    // kLongestEncodingFile; whatever was refused or failed is in notes(). Reading the
    // encoding files allocates; checking fonts does not. Up to `threads` threads read the
    // files (this one among them); the set is the same for any number.
    static EncodingSet loadForFolder(std::string_view folder, unsigned threads = 1,
                                     CoverageRule rule = CoverageRule::Text);
    CoverageRule rule() const { return rule_; }

    enum class AddStatus { Added, AlreadyListed, NotFound, NotEightBit, NotServable, Full };
    // Adds the encoding the server finds under this name (-a ENC of the command line),
    // listed under the name as given, after the loaded ones. Files it reads add to notes().
    AddStatus add(std::string_view name);

    // Files refused (not regular, too long) and failures of the system (fatal) met while
    // loading and adding, in the order met; each names its file.
    const std::vector<LoadNote>& notes() const { return notes_; }
    // Whether a note is fatal: the system kept an encoding from being read, so this set is
    // not what the server would find, and no index should be made from it.
    bool cannotLoad() const;

    std::size_t size() const { return encodings_.size(); }
    // Encodings the server would find that were not loaded, in the order of their files: of
    // the folder's own (names that are neither built in nor in the system's encodings.dir),
    // those beyond kMostFolderEncodings; of the others, those beyond kMaxEncodings in all.
    const std::vector<std::string>& leftOutOfFolder() const { return leftOutOfFolder_; }
    const std::vector<std::string>& leftOut() const { return leftOut_; }
    const Encoding& operator[](std::size_t i) const { return encodings_[i]; }
    std::optional<std::size_t> find(std::string_view name) const;  // letter case ignored

    // The index of a glyph name that some loaded encoding asks for, else nothing (always
    // nothing for a name longer than kLongestAskedGlyphName, which no font reports).
    std::optional<std::uint16_t> glyphNameIndex(std::string_view glyphName) const {
        return check_->glyphNameIndex(glyphName);
    }
    std::string_view glyphName(std::uint16_t index) const { return glyphNames_[index]; }
    std::size_t glyphNameCount() const { return glyphNames_.size(); }
    // Marks glyphName in names when an encoding asks for it; the caller resets names per font.
    void markGlyphName(std::string_view glyphName, GlyphNameSet& names) const;
    // The same for a caller that knows the name's Adobe Glyph List slot already
    // (glyphListSlotOf): then mostly an array lookup, no hashing.
    void markGlyphName(std::string_view glyphName, std::uint32_t glyphListSlot, GlyphNameSet& names) const {
        check_->markGlyphName(glyphName, glyphListSlot, names);
    }

    // The encodings the font covers. Allocates nothing.
    EncodingMask covered(const CodePointSet& codePoints, const GlyphNameSet& names, FontFacts facts) const {
        return check_->covered(codePoints, names, facts);
    }
    Verdict verdict(std::size_t e, const CodePointSet& codePoints, const GlyphNameSet& names, FontFacts facts) const {
        return check_->verdict(e, codePoints, names, facts);
    }
    // Whether the set's rule asks a font to show this code of encoding e.
    bool mustShow(std::size_t e, unsigned code) const { return t1xlfd::mustShow(encodings_[e], code, rule_); }

    // All that checking fonts needs, as plain data (see CoverageCheck).
    const CoverageCheck& check() const { return *check_; }

private:
    struct Candidate;
    struct Record;
    struct Finder;
    EncodingSet();
    std::optional<std::uint16_t> internGlyphName(std::string_view glyphName);
    AddStatus addResolved(std::string_view name, const Record& record);
    void syncRules();  // after encodings_ changed

    std::vector<Encoding> encodings_;
    std::vector<std::string> glyphNames_;
    std::unique_ptr<CoverageCheck> check_;
    std::shared_ptr<Finder> finder_;  // what this load found, for add; owns what source points to
    std::vector<LoadNote> notes_;
    std::vector<std::string> leftOut_, leftOutOfFolder_;
    CoverageRule rule_ = CoverageRule::Text;
};

}  // namespace t1xlfd
