// Reading and checking one font of a folder: its XLFD name from the header, its /FontName,
// and the encodings it covers from the names of its glyphs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "encodings.hpp"
#include "field.hpp"
#include "listing.hpp"
#include "naming.hpp"
#include "problem.hpp"
#include "usual_name.hpp"

namespace t1xlfd {

// One font's outcome. Plain data: written by whichever process read the font.
struct FontRecord {
    Problem problem;  // static text: valid in every process of the run
    XlfdName name;
    char fontName[kFieldSize];  // the header's /FontName, NUL-terminated
    EncodingMask covered;
    UsualName usual;  // its name in X's usual vocabulary; its text may be the name's
    // The standard PostScript face it is metric-compatible with (standard_names.hpp), an
    // index into standardFaces(); -1 for none.
    std::int8_t standardFace = -1;
    // How far its widths of the face's probe glyphs are from the face's, for --explain.
    std::uint16_t standardWidthSum = 0, standardWidthMax = 0;
};
static_assert(std::is_trivially_copyable_v<FontRecord>);

// A font's glyphs as the coverage check sees them, and what else it asks of the font.
struct FontGlyphs {
    CodePointSet codePoints;  // of FreeType's Unicode charmap
    GlyphNameSet names;       // the names the encodings ask for
    FontFacts facts;
};

// What a font's read came to.
enum class FontOutcome {
    Checked,  // the record is complete
    Held,     // named, but the encodings are not there yet: finishHeld() completes it
    Failed,   // record.problem says why
};

// Reads and checks fonts one after the other. What it keeps from font to font makes
// reading a font allocate nothing once the largest font has been read, and spares the
// check of a list of glyph names it has seen before: the fonts of a folder mostly list
// the same glyph names as others of their family (320 fonts of Debian's packages have 47
// lists among them). Fonts may be read before the encodings are there (useCheck): they
// are held, their glyph names kept, until finishHeld().
class FontChecker {
public:
    FontChecker();
    ~FontChecker();
    FontChecker(const FontChecker&) = delete;
    FontChecker& operator=(const FontChecker&) = delete;

    bool hasCheck() const;
    bool holdsFonts() const;
    // From now on fonts are checked against check (which must outlive this) as they are read.
    void useCheck(const CoverageCheck& check);

    // Reads the listed font `index` of the folder open as dirFd into record: readFile with
    // read(2); mapFile mapped, for processes that may die of SIGBUS without harm, should the
    // file be cut short under the mapping (mapFontFile).
    FontOutcome readFile(int dirFd, const ListedFile& file, std::size_t index, FontRecord& record);
    FontOutcome mapFile(int dirFd, const ListedFile& file, std::size_t index, FontRecord& record);

    // The glyphs of the font read last, which was checked (FontOutcome::Checked), as its
    // check saw them: for telling why it is listed as it is. Valid until the next read.
    const FontGlyphs& glyphsOfLastFont();

    // Checks the held fonts against check, which stays in use for later fonts; done(index,
    // covered) is called for each, in the order they were read.
    template <class Done>
    void finishHeld(const CoverageCheck& check, Done done);

    struct Scratch;  // what it keeps from font to font

private:
    // The outcome of a font's read that came to problem: failed, or the font just read (its
    // glyph names in the scratch) checked, or held.
    FontOutcome checkOrHold(Problem problem, std::size_t index, FontRecord& record, bool ownEncodingVector);
    std::size_t heldCount() const;
    std::size_t checkHeld(std::size_t i, EncodingMask& covered);  // the font's index
    void dropHeld();

    std::unique_ptr<Scratch> scratch_;
};

template <class Done>
void FontChecker::finishHeld(const CoverageCheck& check, Done done) {
    useCheck(check);
    for (std::size_t i = 0; i < heldCount(); ++i) {
        EncodingMask covered;
        const std::size_t index = checkHeld(i, covered);
        done(index, covered);
    }
    dropHeld();
}

}  // namespace t1xlfd
