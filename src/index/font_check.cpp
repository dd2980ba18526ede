#include "font_check.hpp"

#include <cstring>
#include <unordered_map>

#include "file_names.hpp"
#include "font_file.hpp"
#include "font_program.hpp"
#include "glyph_unicode.hpp"
#include "standard_names.hpp"

namespace t1xlfd {
namespace {

// A font read before the encodings were there: what its check needs.
struct HeldFont {
    std::size_t index;     // in the listing
    std::size_t names[2];  // its glyph names: [begin, end) in Scratch::heldNames
    bool ownEncodingVector;
};

// A list of glyph names kept for held fonts: [from, from + size) in Scratch::heldNames.
struct HeldList {
    std::size_t from, size;
};

// What a list of glyph names covered, [has an own encoding vector].
struct KnownGlyphList {
    std::string names;  // as in Scratch::names
    EncodingMask covered[2];
};
// The lists of a folder's families are few and its fonts come in no order: enough are kept
// for a folder's distinct lists to be found again, within a bound on their bytes, of which
// one list may take a quarter at most (a font of thousands of glyphs is not kept at the
// cost of dozens of lists of a few hundred).
inline constexpr std::size_t kKnownGlyphLists = 64;
inline constexpr std::size_t kKnownGlyphListBytes = 256 << 10;

}  // namespace

struct FontChecker::Scratch {
    FontBytes bytes;                       // the font being read
    std::string names;                     // the font's glyph names, each its length byte, then the name
    const CoverageCheck* check = nullptr;  // null: fonts are held
    std::vector<KnownGlyphList> known;     // the oldest first, within the bounds above
    std::size_t knownBytes = 0;
    AdvanceWidths widths;            // of the font being read: its probe glyphs for the standard names
    FontGlyphs glyphs;               // of the font whose names are in names, once scanned
    bool ownEncodingVector = false;  // of the font read last
    std::string heldNames;           // the distinct lists of the held fonts
    std::vector<HeldFont> held;
    // [hash of a list]: where it lies in heldNames. The fonts of a family share one list.
    std::unordered_map<std::size_t, std::vector<HeldList>> heldLists;
};

namespace {

using Scratch = FontChecker::Scratch;

// Glyph names are only gathered while a font is read; they are looked at once it is read.
void gatherGlyph(void* context, std::string_view name) {
    static_assert(kMaxGlyphName <= 255, "a glyph name's length fits in its length byte");
    std::string& names = static_cast<Scratch*>(context)->names;
    names.push_back(static_cast<char>(name.size()));
    names.append(name);
}

// Keeps scratch.names, found glyph by glyph to cover these, making room by forgetting the
// oldest lists.
void keepKnown(Scratch& scratch, const EncodingMask (&covered)[2]) {
    const std::size_t bytes = scratch.names.size();
    if (bytes > kKnownGlyphListBytes / 4) return;
    std::vector<KnownGlyphList>& known = scratch.known;
    std::size_t forgotten = 0;
    while (forgotten < known.size() &&
           (known.size() - forgotten >= kKnownGlyphLists || scratch.knownBytes + bytes > kKnownGlyphListBytes)) {
        scratch.knownBytes -= known[forgotten++].names.size();
    }
    known.erase(known.begin(), known.begin() + static_cast<std::ptrdiff_t>(forgotten));
    scratch.knownBytes += bytes;
    known.push_back({scratch.names, {covered[0], covered[1]}});
}

// scratch.glyphs from the glyph names in scratch.names, as FreeType and the server see them.
void scanGlyphNames(Scratch& scratch, bool ownEncodingVector) {
    FontGlyphs& glyphs = scratch.glyphs;
    glyphs.codePoints.reset();
    glyphs.names.reset();
    bool anyUnicode = false;
    const std::string_view names(scratch.names);
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t length = static_cast<unsigned char>(names[at]);
        const std::string_view name = names.substr(at + 1, length);
        const GlyphNameFacts facts = readGlyphName(name);
        anyUnicode |= facts.codePoints.first != 0;
        for (const char32_t codePoint : {facts.codePoints.first, facts.codePoints.second}) {
            if (codePoint != 0 && codePoint < kCodePointLimit) glyphs.codePoints.set(codePoint);
        }
        scratch.check->markGlyphName(name, facts.slot, glyphs.names);
        at += 1 + length;
    }
    glyphs.facts = {anyUnicode, ownEncodingVector};
}

// What the font whose glyph names are scratch.names covers: known from an earlier font with
// the same list, else found glyph by glyph.
EncodingMask coveredByGlyphs(Scratch& scratch, bool ownEncodingVector) {
    for (const KnownGlyphList& known : scratch.known) {
        if (known.names == scratch.names) return known.covered[ownEncodingVector];
    }
    scanGlyphNames(scratch, ownEncodingVector);
    const FontGlyphs& glyphs = scratch.glyphs;
    EncodingMask covered[2];
    for (const bool own : {false, true})
        covered[own] =
            scratch.check->covered(glyphs.codePoints, glyphs.names, {glyphs.facts.mapsAnyGlyphToUnicode, own});
    keepKnown(scratch, covered);
    return covered[ownEncodingVector];
}

// Keeps the glyph names of a font held until the check is there: once for all the fonts of
// one list.
void keepHeldNames(Scratch& scratch, HeldFont& held) {
    const std::string_view names(scratch.names);
    std::vector<HeldList>& sameHash = scratch.heldLists[std::hash<std::string_view>{}(names)];
    for (const HeldList& list : sameHash) {
        if (std::string_view(scratch.heldNames).substr(list.from, list.size) == names) {
            held.names[0] = list.from;
            held.names[1] = list.from + list.size;
            return;
        }
    }
    held.names[0] = scratch.heldNames.size();
    scratch.heldNames.append(names);
    held.names[1] = scratch.heldNames.size();
    sameHash.push_back({held.names[0], names.size()});
}

}  // namespace

FontChecker::FontChecker() : scratch_(std::make_unique<Scratch>()) {}
FontChecker::~FontChecker() = default;

bool FontChecker::hasCheck() const { return scratch_->check != nullptr; }
bool FontChecker::holdsFonts() const { return !scratch_->held.empty(); }

namespace {

// The part of a font's read that touches its bytes: its name and /FontName into record,
// its glyph names into scratch.names.
Problem readFontBytes(Scratch& scratch, std::span<const unsigned char> bytes, FontRecord& record,
                      bool& ownEncodingVector) {
    if (const Problem problem = nameFontFile(bytes, record.name)) return problem;
    scratch.names.clear();
    const FontVisitor visitor{&scratch, gatherGlyph, nullptr, &standardProbeGlyphs(), &scratch.widths};
    FontProgram program{};
    if (const Problem problem = readFontProgram(bytes, visitor, program)) return problem;
    WidthDistance distance;
    record.standardFace = static_cast<std::int8_t>(
        standardFaceOfNamed(scratch.widths, std::string_view(record.name.text, record.name.length), &distance));
    if (record.standardFace >= 0) {
        record.standardWidthSum = static_cast<std::uint16_t>(distance.sum);
        record.standardWidthMax = static_cast<std::uint16_t>(distance.max);
    }
    const std::string_view fontName = program.fontName;
    std::memcpy(record.fontName, fontName.data(), fontName.size());
    record.fontName[fontName.size()] = '\0';
    ownEncodingVector = program.encoding == EncodingKind::Own;
    record.usual = usualName(readHeaderValues(program.cleartext), record.name);
    return {};
}

}  // namespace

FontOutcome FontChecker::checkOrHold(Problem problem, std::size_t index, FontRecord& record, bool ownEncodingVector) {
    if ((record.problem = problem)) return FontOutcome::Failed;
    Scratch& scratch = *scratch_;
    scratch.ownEncodingVector = ownEncodingVector;
    if (scratch.check != nullptr) {
        record.covered = coveredByGlyphs(scratch, ownEncodingVector);
        return FontOutcome::Checked;
    }
    scratch.held.push_back({index, {}, ownEncodingVector});
    keepHeldNames(scratch, scratch.held.back());
    return FontOutcome::Held;
}

FontOutcome FontChecker::readFile(int dirFd, const ListedFile& file, std::size_t index, FontRecord& record) {
    if ((record.problem = unusableFileName(file.name))) return FontOutcome::Failed;
    if ((record.problem = readFontFile(dirFd, file.path(), file.regular, scratch_->bytes))) return FontOutcome::Failed;
    bool ownEncodingVector = false;
    const Problem problem = readFontBytes(*scratch_, scratch_->bytes.bytes(), record, ownEncodingVector);
    return checkOrHold(problem, index, record, ownEncodingVector);
}

FontOutcome FontChecker::mapFile(int dirFd, const ListedFile& file, std::size_t index, FontRecord& record) {
    if ((record.problem = unusableFileName(file.name))) return FontOutcome::Failed;
    MappedFont mapped;
    if ((record.problem = mapFontFile(dirFd, file.path(), file.regular, mapped))) return FontOutcome::Failed;
    bool ownEncodingVector = false;
    const Problem problem = readFontBytes(*scratch_, mapped.bytes(), record, ownEncodingVector);
    return checkOrHold(problem, index, record, ownEncodingVector);
}

void FontChecker::useCheck(const CoverageCheck& check) { scratch_->check = &check; }

const FontGlyphs& FontChecker::glyphsOfLastFont() {
    scanGlyphNames(*scratch_, scratch_->ownEncodingVector);
    return scratch_->glyphs;
}

std::size_t FontChecker::heldCount() const { return scratch_->held.size(); }

std::size_t FontChecker::checkHeld(std::size_t i, EncodingMask& covered) {
    Scratch& scratch = *scratch_;
    const HeldFont& held = scratch.held[i];
    scratch.names.assign(scratch.heldNames, held.names[0], held.names[1] - held.names[0]);
    covered = coveredByGlyphs(scratch, held.ownEncodingVector);
    return held.index;
}

void FontChecker::dropHeld() {  // their memory too: fonts are not held again
    std::vector<HeldFont>().swap(scratch_->held);
    std::string().swap(scratch_->heldNames);
    std::unordered_map<std::size_t, std::vector<HeldList>>().swap(scratch_->heldLists);
}

}  // namespace t1xlfd
