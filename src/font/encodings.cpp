// The X server's 8-bit encodings, read through libfontenc, and the coverage check.
#include "font/encodings.hpp"

#include "ascii.hpp"
#include "font/glyph_unicode.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <strings.h>

extern "C" {
#include <X11/fonts/fontenc.h>
}

namespace t1xlfd::font {

namespace {

struct CodePointRange {
    std::uint32_t first, last;
};

// mkfontscale's excused code points, and no others.
constexpr CodePointRange kExemptCodePoints[] = {
    {0x0000, 0x001F},  // C0 controls
    {0x007F, 0x009F},  // DEL and C1 controls
    {0x00A0, 0x00A0},  // no-break space
    {0x00AD, 0x00AD},  // soft hyphen
};

// libfontenc's built-in single-byte encodings that can serve a Type 1 font. Left out:
// iso10646-1 (not single-byte; its own rule), microsoft-symbol (font-specific, see the
// header), apple-roman (only the Macintosh cmap 1 0, which no Type 1 face has) and the
// alias fcd8859-15 (the same record as iso8859-15).
constexpr std::string_view kBuiltinEightBit[] = {
    "iso8859-1", "iso8859-2",  "iso8859-3",  "iso8859-4", "iso8859-5", "iso8859-6", "iso8859-7", "iso8859-8",
    "iso8859-9", "iso8859-10", "iso8859-15", "koi8-r",    "koi8-ru",   "koi8-uni",  "koi8-e",    "koi8-u",
};

constexpr std::string_view kUnicodeName = "iso10646-1";
constexpr std::string_view kFontSpecificName = "adobe-fontspecific";
constexpr std::string_view kMicrosoftSymbolName = "microsoft-symbol";

// FreeType's Unicode charmap of a Type 1 face: Microsoft platform, Unicode BMP encoding.
constexpr int kUnicodePlatform = 3;
constexpr int kUnicodeEncoding = 1;
// FreeType's Adobe charmaps of a Type 1 face (standard, expert, custom, Latin-1).
constexpr int kAdobePlatform = 7;

// FNV-1a: short glyph names, a few hundred of them, one lookup per glyph of each font.
std::uint32_t hashGlyphName(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return h;
}

// The folder part of path, with its final '/', as libfontenc cuts it (parseFontFileName).
std::string folderOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

struct DirEntry {
    std::string name;
    std::string file;  // as the server opens it
};

// An encodings.dir as libfontenc reads it with fscanf: "%d\n", then "%s %[^\n]\n" pairs
// until the first line that does not fit. White space after the name runs to the file
// name, which keeps any trailing blanks. A missing or unreadable file lists nothing.
std::vector<DirEntry> readEncodingsDir(const std::string& path) {
    std::vector<DirEntry> entries;
    std::ifstream in(path, std::ios::binary);
    if (!in) return entries;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* p = text.c_str();
    char* end = nullptr;
    std::strtol(p, &end, 10);
    if (end == p) return entries;
    p = end;
    const std::string base = folderOf(path);
    const auto isSpace = isAsciiWhiteSpace;
    for (;;) {
        while (isSpace(*p)) ++p;
        const char* nameStart = p;
        while (*p && !isSpace(*p)) ++p;
        if (p == nameStart) break;
        std::string name(nameStart, p);
        while (isSpace(*p)) ++p;
        const char* fileStart = p;
        while (*p && *p != '\n') ++p;
        if (p == fileStart) break;
        std::string file(fileStart, p);
        if (file[0] != '/') file = base + file;
        entries.push_back({std::move(name), std::move(file)});
    }
    return entries;
}

const DirEntry* findEntry(const std::vector<DirEntry>& entries, std::string_view name) {
    for (const DirEntry& e : entries)
        if (equalsIgnoringCase(e.name, name)) return &e;
    return nullptr;
}

struct Shape {
    long size = 256;
    long rowSize = 0;
};

// SIZE from the header of an encoding file (the lines before its first mapping), read
// only to avoid parsing the large two-byte files; the loaded record has the last word.
std::optional<Shape> peekShape(const std::string& file) {
    gzFile f = gzopen(file.c_str(), "rb");
    if (!f) return std::nullopt;
    Shape shape;
    char line[512];
    while (gzgets(f, line, sizeof line)) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (equalsIgnoringCase(keyword, "STARTMAPPING")) break;
        if (!equalsIgnoringCase(keyword, "SIZE")) continue;
        std::string size, rowSize;
        words >> size >> rowSize;
        shape.size = std::strtol(size.c_str(), nullptr, 0);
        shape.rowSize = rowSize.empty() || rowSize[0] == '#' ? 0 : std::strtol(rowSize.c_str(), nullptr, 0);
    }
    gzclose(f);
    return shape;
}

bool isEightBit(long size, long rowSize) { return rowSize == 0 && size <= long(kCodesPerEncoding); }

struct PickedMapping {
    FontMapPtr mapping = nullptr;
    Lookup lookup = Lookup::Unicode;
    bool dependsOnFont = false;  // an Adobe cmap mapping comes first
};

// The mapping FTPickMapping takes for a Type 1 face (see the header).
PickedMapping pickType1Mapping(FontEncPtr encoding) {
    for (FontMapPtr m = encoding->mappings; m; m = m->next)
        if (m->type == FONT_ENCODING_POSTSCRIPT) return {m, Lookup::GlyphName, false};
    for (FontMapPtr m = encoding->mappings; m; m = m->next) {
        if (m->type == FONT_ENCODING_UNICODE) return {m, Lookup::Unicode, false};
        if (m->type != FONT_ENCODING_TRUETYPE) continue;
        if (m->pid == kUnicodePlatform && m->eid == kUnicodeEncoding) return {m, Lookup::Unicode, false};
        if (m->pid == kAdobePlatform) return {nullptr, Lookup::Unicode, true};
    }
    return {};
}

// Codes the server serves: FIRSTINDEX..SIZE-1 of a single-byte encoding.
bool isServedCode(FontEncPtr encoding, unsigned code) {
    return code >= unsigned(encoding->first) && code < unsigned(encoding->size);
}

}  // namespace

bool isExemptCodePoint(std::uint32_t codePoint) {
    return std::any_of(std::begin(kExemptCodePoints), std::end(kExemptCodePoints),
                       [&](CodePointRange r) { return codePoint >= r.first && codePoint <= r.last; });
}

// libXfont2's FTEncFontSpecific.
bool isFontSpecificName(std::string_view name) {
    if (equalsIgnoringCase(name, kMicrosoftSymbolName)) return true;
    const auto dash = name.find('-');
    return dash != std::string_view::npos && equalsIgnoringCase(name.substr(dash + 1), "fontspecific");
}

std::optional<std::size_t> EncodingSet::find(std::string_view name) const {
    for (std::size_t i = 0; i < encodings_.size(); ++i)
        if (equalsIgnoringCase(encodings_[i].name, name)) return i;
    return std::nullopt;
}

void CoverageCheck::clear() {
    ruleCount_ = 0;
    nameCount_ = 0;
    namesOutsideGlyphList_ = false;
    nameOfListSlot_.fill(0);
    nameSlots_.fill(0);
}

void CoverageCheck::copyInto(CoverageCheck& target) const {
    target.ruleCount_ = ruleCount_;
    target.nameCount_ = nameCount_;
    target.namesOutsideGlyphList_ = namesOutsideGlyphList_;
    target.nameOfListSlot_ = nameOfListSlot_;
    target.nameSlots_ = nameSlots_;
    std::copy_n(rules_.begin(), ruleCount_, target.rules_.begin());
    std::copy_n(names_.begin(), nameCount_, target.names_.begin());
}

void CoverageCheck::addName(std::string_view glyphName) {
    Name& name = names_[nameCount_++];
    if (glyphName.size() > kLongestAskedGlyphName) {
        name.length = kUnmatchable;  // no font reports it: no slot, no list entry
        return;
    }
    name.length = static_cast<std::uint16_t>(glyphName.size());
    std::memcpy(name.text, glyphName.data(), glyphName.size());
    std::size_t slot = hashGlyphName(glyphName) & (kNameSlots - 1);
    while (nameSlots_[slot] != 0) slot = (slot + 1) & (kNameSlots - 1);
    nameSlots_[slot] = nameCount_;
    if (const std::uint32_t listSlot = glyphListSlotOf(glyphName); listSlot != kNoGlyphListSlot) {
        nameOfListSlot_[listSlot] = nameCount_;
    } else {
        namesOutsideGlyphList_ = true;
    }
}

std::optional<std::uint16_t> CoverageCheck::glyphNameIndex(std::string_view glyphName) const {
    if (glyphName.size() > kLongestAskedGlyphName) return std::nullopt;
    for (std::size_t slot = hashGlyphName(glyphName) & (kNameSlots - 1);; slot = (slot + 1) & (kNameSlots - 1)) {
        const std::uint16_t entry = nameSlots_[slot];
        if (entry == 0) return std::nullopt;
        const Name& name = names_[entry - 1u];
        if (name.length == glyphName.size() && std::memcmp(name.text, glyphName.data(), glyphName.size()) == 0)
            return std::uint16_t(entry - 1u);
    }
}

void CoverageCheck::markGlyphName(std::string_view glyphName, std::uint32_t glyphListSlot, GlyphNameSet& names) const {
    if (glyphListSlot < kGlyphListSlotCount) {
        // A name of the list: any asked name equal to it has this slot too.
        if (const std::uint16_t entry = nameOfListSlot_[glyphListSlot]) names.set(entry - 1u);
        return;
    }
    if (!namesOutsideGlyphList_) return;
    if (const auto index = glyphNameIndex(glyphName)) names.set(*index);
}

EncodingSet::EncodingSet() : check_(std::make_unique_for_overwrite<CoverageCheck>()) { check_->clear(); }

void EncodingSet::markGlyphName(std::string_view glyphName, GlyphNameSet& names) const {
    markGlyphName(glyphName, glyphListSlotOf(glyphName), names);
}

std::optional<std::uint16_t> EncodingSet::internGlyphName(std::string_view glyphName) {
    if (const auto known = glyphNameIndex(glyphName)) return known;
    if (glyphNames_.size() >= kMaxGlyphNames) return std::nullopt;
    glyphNames_.emplace_back(glyphName);
    check_->addName(glyphName);
    return std::uint16_t(glyphNames_.size() - 1);
}

void EncodingSet::syncRules() {
    check_->ruleCount_ = static_cast<std::uint16_t>(encodings_.size());
    for (std::size_t i = 0; i < encodings_.size(); ++i) {
        const Encoding& e = encodings_[i];
        check_->rules_[i] = {e.lookup, e.neverCovered, e.requiredCount, e.required};
    }
}

// Tabulates one libfontenc record under name, as the server would serve a Type 1 font.
EncodingSet::AddStatus EncodingSet::addResolved(std::string_view name, const void* record) {
    auto* encoding = static_cast<FontEncPtr>(const_cast<void*>(record));
    if (!isEightBit(encoding->size, encoding->row_size)) return AddStatus::NotEightBit;
    const PickedMapping picked = pickType1Mapping(encoding);
    if (!picked.mapping) return AddStatus::NotServable;
    if (encodings_.size() >= kMaxEncodings) return AddStatus::Full;

    Encoding e;
    e.name = std::string(name);
    e.lookup = picked.lookup;
    e.source = record;
    for (unsigned code = 0; code < kCodesPerEncoding; ++code) {
        if (!isServedCode(encoding, code)) continue;
        std::uint32_t need = 0;
        if (picked.lookup == Lookup::GlyphName) {
            if (const char* glyph = FontEncName(code, picked.mapping)) {
                const auto index = internGlyphName(glyph);
                if (!index) return AddStatus::Full;
                need = *index + 1u;
                // FreeType keeps .notdef at glyph 0, which the server never shows.
                if (code == 0 || std::strcmp(glyph, ".notdef") == 0) e.neverCovered = true;
            }
        } else {
            const unsigned codePoint = FontEncRecode(code, picked.mapping);
            if (codePoint != 0 && code == 0) e.neverCovered = true;
            if (codePoint >= kCodePointLimit)
                e.neverCovered = true;
            else if (!isExemptCodePoint(codePoint))
                need = codePoint;
        }
        e.cell[code] = std::uint16_t(need);
        if (need != 0) e.required[e.requiredCount++] = std::uint16_t(need);
    }
    // Most fonts fail most encodings, and on the letters beyond ASCII: test those first.
    std::sort(e.required.begin(), e.required.begin() + e.requiredCount, std::greater<>());
    encodings_.push_back(std::move(e));
    return AddStatus::Added;
}

namespace {

Encoding ruleEntry(std::string_view name, Lookup lookup) {
    Encoding e;
    e.name = std::string(name);
    e.lookup = lookup;
    return e;
}

}  // namespace

struct EncodingSet::Candidate {
    std::string name;
    FontEncPtr record = nullptr;
    std::string listedIn;
};

EncodingSet EncodingSet::loadForFolder(std::string_view folder) {
    EncodingSet set;
    set.folderProbe_ = std::string(folder.empty() ? "." : folder);
    if (set.folderProbe_.back() != '/') set.folderProbe_ += '/';
    set.folderProbe_ += ".";

    const std::string folderDirPath = folderOf(set.folderProbe_) + "encodings.dir";
    const std::vector<DirEntry> folderDir = readEncodingsDir(folderDirPath);
    const char* systemDirPath = FontEncDirectory();
    const std::vector<DirEntry> systemDir = systemDirPath ? readEncodingsDir(systemDirPath) : std::vector<DirEntry>{};

    // Every name the server can find, in the order it would look: built in, the folder's,
    // the system's. The file a listed name opens decides from its header whether it is
    // worth loading at all.
    std::vector<Candidate> candidates;
    auto known = [&](std::string_view name) {
        return std::any_of(candidates.begin(), candidates.end(),
                           [&](const Candidate& c) { return equalsIgnoringCase(c.name, name); });
    };
    auto consider = [&](std::string_view name, bool builtin) {
        if (known(name) || isFontSpecificName(name) || equalsIgnoringCase(name, kUnicodeName)) return;
        Candidate c{std::string(name), nullptr, {}};
        if (!builtin) {
            const DirEntry* inFolder = findEntry(folderDir, name);
            auto shape = inFolder ? peekShape(inFolder->file) : std::nullopt;
            c.listedIn = shape ? folderDirPath : std::string(systemDirPath ? systemDirPath : "");
            if (!shape) {
                const DirEntry* inSystem = findEntry(systemDir, name);
                shape = inSystem ? peekShape(inSystem->file) : std::nullopt;
            }
            if (shape && !isEightBit(shape->size, shape->rowSize)) {
                candidates.push_back(std::move(c));  // found, but not worth reading
                return;
            }
        }
        c.record = FontEncFind(c.name.c_str(), set.folderProbe_.c_str());
        candidates.push_back(std::move(c));
    };
    for (std::string_view name : kBuiltinEightBit) consider(name, true);
    for (const DirEntry& e : folderDir) consider(e.name, false);
    for (const DirEntry& e : systemDir) consider(e.name, false);

    // The two entries of rules first, so that the cap on encodings leaves room for them.
    set.encodings_.push_back(ruleEntry(kUnicodeName, Lookup::AnyUnicode));
    set.encodings_.push_back(ruleEntry(kFontSpecificName, Lookup::FontSpecific));
    // One entry per record: under the record's own name when the server finds it by that
    // name too, else under the first name that found it.
    for (const Candidate& c : candidates) {
        if (!c.record) continue;
        if (std::any_of(set.encodings_.begin(), set.encodings_.end(),
                        [&](const Encoding& e) { return e.source == c.record; }))
            continue;
        const bool ownNameFinds = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& o) {
            return o.record == c.record && equalsIgnoringCase(o.name, c.record->name);
        });
        const AddStatus status =
            set.addResolved(ownNameFinds ? std::string_view(c.record->name) : std::string_view(c.name), c.record);
        if (status == AddStatus::Full) ++set.leftOut_;
        if (status == AddStatus::Added) set.encodings_.back().listedIn = c.listedIn;
    }
    std::sort(set.encodings_.begin(), set.encodings_.end(),
              [](const Encoding& a, const Encoding& b) { return a.name < b.name; });
    set.syncRules();
    return set;
}

// A record held already under another name (fcd8859-15 of the built-in iso8859-15) keeps
// its listing. Any other was loaded just now, through the folder's encodings.dir when that
// lists the name with a file that opens, else through the system's.
std::string EncodingSet::listingOf(std::string_view name, const void* record) const {
    for (std::size_t i = 0; i + 1 < encodings_.size(); ++i)
        if (encodings_[i].source == record) return encodings_[i].listedIn;
    const std::string folderDirPath = folderOf(folderProbe_) + "encodings.dir";
    const std::vector<DirEntry> folderDir = readEncodingsDir(folderDirPath);
    const DirEntry* inFolder = findEntry(folderDir, name);
    if (inFolder && peekShape(inFolder->file)) return folderDirPath;
    const char* systemDirPath = FontEncDirectory();
    return systemDirPath ? systemDirPath : "";
}

EncodingSet::AddStatus EncodingSet::add(std::string_view name) {
    if (find(name)) return AddStatus::AlreadyListed;
    if (encodings_.size() >= kMaxEncodings) return AddStatus::Full;
    if (isFontSpecificName(name)) {
        encodings_.push_back(ruleEntry(name, Lookup::FontSpecific));
        syncRules();
        return AddStatus::Added;
    }
    const std::string key(name);
    FontEncPtr record = FontEncFind(key.c_str(), folderProbe_.c_str());
    if (!record) return AddStatus::NotFound;
    const AddStatus status = addResolved(name, record);
    if (status == AddStatus::Added) encodings_.back().listedIn = listingOf(name, record);
    syncRules();
    return status;
}

namespace {

template <class Rule>
bool allPresent(const Rule& e, const CodePointSet& codePoints) {
    for (std::size_t i = 0; i < e.requiredCount; ++i)
        if (!codePoints.test(e.required[i])) return false;
    return true;
}

template <class Rule>
bool allPresent(const Rule& e, const GlyphNameSet& names) {
    for (std::size_t i = 0; i < e.requiredCount; ++i)
        if (!names.test(e.required[i] - 1u)) return false;
    return true;
}

template <class Rule>
bool covers(const Rule& e, const CodePointSet& codePoints, const GlyphNameSet& names, FontFacts facts) {
    switch (e.lookup) {
        case Lookup::AnyUnicode:
            return facts.mapsAnyGlyphToUnicode;
        case Lookup::FontSpecific:
            return facts.hasOwnEncodingVector;
        // Without a Unicode charmap the server cannot open the font through a unicode mapping.
        case Lookup::Unicode:
            return facts.mapsAnyGlyphToUnicode && !e.neverCovered && allPresent(e, codePoints);
        case Lookup::GlyphName:
            return !e.neverCovered && allPresent(e, names);
    }
    return false;
}

}  // namespace

EncodingMask CoverageCheck::covered(const CodePointSet& codePoints, const GlyphNameSet& names, FontFacts facts) const {
    EncodingMask mask;
    for (std::size_t i = 0; i < ruleCount_; ++i)
        if (covers(rules_[i], codePoints, names, facts)) mask.set(i);
    return mask;
}

}  // namespace t1xlfd::font
