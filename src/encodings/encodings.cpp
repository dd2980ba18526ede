// The X server's 8-bit encodings, found as libfontenc finds them, and the coverage check.
#include "encodings.hpp"

#include "ascii.hpp"
#include "encoding_file.hpp"
#include "file_descriptor.hpp"
#include "files_read_ahead.hpp"
#include "fnv1a.hpp"
#include "glyph_unicode.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>

extern "C" {
#include <X11/fonts/fontenc.h>
}

namespace t1xlfd {

namespace {

struct CodePointRange {
    std::uint32_t first, last;
};

struct LetterRange {
    std::uint16_t first, last;
    CharacterKind kind;
    std::uint8_t script;  // into kLetterScripts; 0 for digits
};
#include "letter_table.inc"

// mkfontscale's excused code points, and no others.
constexpr CodePointRange kExemptCodePoints[] = {
    {0x0000, 0x001F},  // C0 controls
    {0x007F, 0x009F},  // DEL and C1 controls
    {0x00A0, 0x00A0},  // no-break space
    {0x00AD, 0x00AD},  // soft hyphen
};

// libfontenc's built-in names, aliases included: looking one up does no file I/O. Those a
// run considers for a Type 1 font are its single-byte encodings; left out are iso10646-1
// (not single-byte; its own rule), microsoft-symbol (font-specific, see the docs),
// apple-roman (only the Macintosh cmap 1 0, which no Type 1 face has) and the alias
// fcd8859-15 (the same record as iso8859-15).
struct BuiltinName {
    std::string_view name;
    bool considered;  // a single-byte encoding that can serve a Type 1 font
};
constexpr BuiltinName kBuiltinNames[] = {
    {"iso10646-1", false}, {"iso8859-1", true}, {"iso8859-2", true},         {"iso8859-3", true},
    {"iso8859-4", true},   {"iso8859-5", true}, {"iso8859-6", true},         {"iso8859-7", true},
    {"iso8859-8", true},   {"iso8859-9", true}, {"iso8859-10", true},        {"iso8859-15", true},
    {"fcd8859-15", false}, {"koi8-r", true},    {"koi8-ru", true},           {"koi8-uni", true},
    {"koi8-e", true},      {"koi8-u", true},    {"microsoft-symbol", false}, {"apple-roman", false},
};

constexpr std::string_view kUnicodeName = "iso10646-1";
constexpr std::string_view kFontSpecificName = "adobe-fontspecific";
constexpr std::string_view kMicrosoftSymbolName = "microsoft-symbol";

// FreeType's Unicode charmap of a Type 1 face: Microsoft platform, Unicode BMP encoding.
constexpr int kUnicodePlatform = 3;
constexpr int kUnicodeEncoding = 1;
// FreeType's Adobe charmaps of a Type 1 face (standard, expert, custom, Latin-1).
constexpr int kAdobePlatform = 7;

// Short glyph names, a few hundred of them, one lookup per glyph of each font.
std::uint32_t hashGlyphName(std::string_view name) { return fnv1a<std::uint32_t>(name); }

struct PickedMapping {
    const EncodingMapping* mapping = nullptr;
    Lookup lookup = Lookup::Unicode;
    bool dependsOnFont = false;  // an Adobe cmap mapping comes first
};

// The mapping FTPickMapping takes for a Type 1 face (docs/encodings.md).
PickedMapping pickType1Mapping(const EncodingDefinition& encoding) {
    for (const EncodingMapping& m : encoding.mappings)
        if (m.kind == MappingKind::PostScript) return {&m, Lookup::GlyphName, false};
    for (const EncodingMapping& m : encoding.mappings) {
        if (m.kind == MappingKind::Unicode) return {&m, Lookup::Unicode, false};
        if (m.kind != MappingKind::Cmap) continue;
        if (m.pid == kUnicodePlatform && m.eid == kUnicodeEncoding) return {&m, Lookup::Unicode, false};
        if (m.pid == kAdobePlatform) return {nullptr, Lookup::Unicode, true};
    }
    return {};
}

// Codes the server serves: FIRSTINDEX..SIZE-1 of a single-byte encoding.
bool isServedCode(const EncodingDefinition& encoding, unsigned code) {
    return code >= unsigned(encoding.first) && code < unsigned(encoding.size);
}

constexpr MappingKind kindOf(int libfontencType) {
    switch (libfontencType) {
        case FONT_ENCODING_TRUETYPE:
            return MappingKind::Cmap;
        case FONT_ENCODING_POSTSCRIPT:
            return MappingKind::PostScript;
        default:
            return MappingKind::Unicode;
    }
}

// A built-in record of libfontenc as a definition: its codes 0..255 recoded once, which is
// all an 8-bit encoding serves. No built-in record has a name mapping.
EncodingDefinition definitionOf(FontEncPtr record) {
    EncodingDefinition e;
    e.name = record->name;
    for (char** alias = record->aliases; alias && *alias; ++alias) e.aliases.emplace_back(*alias);
    e.size = record->size;
    e.rowSize = record->row_size;
    e.first = record->first;
    e.firstColumn = record->first_col;
    for (FontMapPtr m = record->mappings; m; m = m->next) {
        EncodingMapping mapping;
        mapping.kind = kindOf(m->type);
        mapping.pid = m->pid;
        mapping.eid = m->eid;
        if (mapping.kind != MappingKind::PostScript)
            for (unsigned code = 0; code < kCodesPerEncoding; ++code)
                mapping.targets.push_back(std::uint16_t(FontEncRecode(code, m)));
        e.mappings.push_back(std::move(mapping));
    }
    return e;
}

bool isBuiltinName(std::string_view name) {
    return std::any_of(std::begin(kBuiltinNames), std::end(kBuiltinNames),
                       [&](const BuiltinName& builtin) { return equalsIgnoringCase(builtin.name, name); });
}

// Whether e exists for its symbols: fewer than kTextEncodingLetterPercent of the codes it
// asks for are letters (docs/encodings.md has the figures of every system encoding).
bool isForSymbols(const Encoding& e) {
    unsigned asked = 0, letters = 0;
    for (unsigned code = 0; code < kCodesPerEncoding; ++code) {
        asked += e.cell[code] != 0;
        letters += e.cell[code] != 0 && e.kind[code] == CharacterKind::Letter;
    }
    return letters * 100 < asked * kTextEncodingLetterPercent;
}

const LetterRange* letterRangeOf(char32_t codePoint) {
    const auto after = std::upper_bound(std::begin(kLetterRanges), std::end(kLetterRanges), codePoint,
                                        [](char32_t c, const LetterRange& r) { return c < r.first; });
    if (after != std::begin(kLetterRanges) && codePoint <= std::prev(after)->last) return &*std::prev(after);
    return nullptr;
}

// The one ASCII sign a font of a script other than Latin must show too: a text of any
// script has spaces.
constexpr char32_t kSpace = 0x20;

// Scripts whose letters make no encoding one of a script of its own: Latin, and the letters
// that many scripts share (modifier letters such as U+02C6).
bool isScriptOfItsOwn(std::string_view script) {
    return !script.empty() && script != "Latin" && script != "Common" && script != "Inherited";
}

// The script of the text encoding e whose letters beyond ASCII (characters: the code point
// of each code's cell) are mostly of it, by kScriptLetterPercent; empty when none is.
std::string_view scriptOfEncoding(const Encoding& e, const std::array<char32_t, kCodesPerEncoding>& characters) {
    std::array<unsigned, std::size(kLetterScripts)> letters{};
    unsigned beyondAscii = 0;
    for (unsigned code = 0; code < kCodesPerEncoding; ++code) {
        if (e.cell[code] == 0 || e.kind[code] != CharacterKind::Letter || characters[code] <= 0x7F) continue;
        ++beyondAscii;
        ++letters[letterRangeOf(characters[code])->script];
    }
    std::size_t most = 0;
    for (std::size_t s = 1; s < letters.size(); ++s)
        if (isScriptOfItsOwn(kLetterScripts[s]) && letters[s] > letters[most]) most = s;
    if (most == 0 || letters[most] * 100 < beyondAscii * kScriptLetterPercent) return {};
    return kLetterScripts[most];
}

// parseFontFileName builds a folder's encodings.dir path only when it fits its buffer.
constexpr std::size_t kLongestFolderPrefix = 1023 - 14;

}  // namespace

CharacterKind characterKind(char32_t codePoint) {
    if (const LetterRange* range = letterRangeOf(codePoint)) return range->kind;
    return codePoint >= 0x20 && codePoint <= 0x7E ? CharacterKind::Ascii : CharacterKind::Other;
}

std::string_view letterScript(char32_t codePoint) {
    const LetterRange* range = letterRangeOf(codePoint);
    return range != nullptr && range->kind == CharacterKind::Letter ? kLetterScripts[range->script]
                                                                    : std::string_view();
}

bool mustShow(const Encoding& e, unsigned code, CoverageRule rule) {
    if (e.cell[code] == 0) return false;
    return rule == CoverageRule::EveryCode || e.forSymbols || e.kind[code] != CharacterKind::Other;
}

CodeSet blankCodes(const Encoding& e, const CodePointSet& codePoints, const GlyphNameSet& names) {
    CodeSet blank;
    for (unsigned code = 0; code < kCodesPerEncoding; ++code) {
        const std::uint16_t cell = e.cell[code];
        if (cell == 0) continue;
        blank[code] = e.lookup == Lookup::GlyphName ? !names.test(cell - 1u) : !codePoints.test(cell);
    }
    return blank;
}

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

EncodingSet::EncodingSet()
    : check_(std::make_unique_for_overwrite<CoverageCheck>()), finder_(std::make_shared<Finder>()) {
    check_->clear();
}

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
        if (rule_ == CoverageRule::EveryCode)
            check_->rules_[i] = {e.lookup, e.neverCovered, e.requiredCount, 0, e.required, {}};
        else
            check_->rules_[i] = {e.lookup,       e.neverCovered,  e.textRequiredCount, e.scriptRequiredCount,
                                 e.textRequired, e.scriptRequired};
    }
}

// What the server's lookup (FontEncFind) returns under a name: a built-in record or an
// encoding read from a file, with every name that finds it.
struct EncodingSet::Record {
    EncodingDefinition definition;
    std::vector<std::string> names;  // its name, its aliases, the names it was loaded under
    const void* identity = nullptr;  // libfontenc's record for a built-in one, else this
    std::string listedIn;            // the encodings.dir it was read through; empty: built in

    bool isFoundBy(std::string_view name) const {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& n) { return equalsIgnoringCase(n, name); });
    }
};

// FontEncFind with the memory of one load instead of the process's: the encodings read
// so far, newest first, then the built-in ones, then the folder's encodings.dir, then the
// system's. The encodings.dir files are read once, when the load starts.
struct EncodingSet::Finder {
    EncodingsDir folderDir, systemDir;
    std::string folderDirPath, systemDirPath;
    std::vector<std::unique_ptr<Record>> loaded;                  // oldest first
    std::unordered_map<std::string, const Record*> loadedByName;  // by folded name: the newest
    std::vector<std::unique_ptr<Record>> builtins;
    FilesReadAhead filesReadAhead;

    // Reads ahead the files that the entries of both encodings.dir may have read.
    void readFilesAhead(unsigned threads);

    const Record* find(std::string_view name, std::vector<LoadNote>& notes);

private:
    const Record* builtin(std::string_view name);
    std::optional<EncodingDefinition> readListed(std::string_view name, std::vector<LoadNote>& notes,
                                                 std::string& listedIn) const;
};

const EncodingSet::Record* EncodingSet::Finder::builtin(std::string_view name) {
    for (const auto& r : builtins)
        if (r->isFoundBy(name)) return r.get();
    if (!isBuiltinName(name)) return nullptr;
    const std::string key(name);
    FontEncPtr record = FontEncFind(key.c_str(), nullptr);
    if (!record) return nullptr;
    auto r = std::make_unique<Record>();
    r->definition = definitionOf(record);
    r->names.push_back(r->definition.name);
    r->names.insert(r->names.end(), r->definition.aliases.begin(), r->definition.aliases.end());
    r->identity = record;
    builtins.push_back(std::move(r));
    return builtins.back().get();
}

// FontEncReallyLoad: the first entry of the folder's file, else the first of the system's.
// An entry whose file is missing, refused or does not parse gives way to the system's.
std::optional<EncodingDefinition> EncodingSet::Finder::readListed(std::string_view name, std::vector<LoadNote>& notes,
                                                                  std::string& listedIn) const {
    for (const auto& [dir, path] : {std::pair{&folderDir, &folderDirPath}, std::pair{&systemDir, &systemDirPath}}) {
        if (const EncodingsDirEntry* entry = dir->find(name)) {
            std::optional<EncodingDefinition> definition;
            if (!filesReadAhead.take(entry->file, definition, notes))
                definition = readEncodingFile(entry->file, ReadDepth::SkipWide, notes);
            if (definition) {
                listedIn = *path;
                return definition;
            }
        }
    }
    return std::nullopt;
}

// The files of the entries that are no built-in names, each once, in the order of the
// entries: the folder's, then the system's.
void EncodingSet::Finder::readFilesAhead(unsigned threads) {
    std::vector<std::string> files;
    std::unordered_set<std::string_view> listed;
    for (const auto* dir : {&folderDir, &systemDir}) {
        for (const EncodingsDirEntry& e : *dir) {
            if (!isBuiltinName(e.name) && listed.insert(e.file).second) files.push_back(e.file);
        }
    }
    filesReadAhead.readAll(files, threads);
}

const EncodingSet::Record* EncodingSet::Finder::find(std::string_view name, std::vector<LoadNote>& notes) {
    if (const auto found = loadedByName.find(foldedName(name)); found != loadedByName.end()) return found->second;
    if (const Record* r = builtin(name)) return r;
    std::string listedIn;
    std::optional<EncodingDefinition> definition = readListed(name, notes, listedIn);
    if (!definition) return nullptr;
    auto r = std::make_unique<Record>();
    r->listedIn = std::move(listedIn);
    r->definition = std::move(*definition);
    r->names.push_back(r->definition.name);
    r->names.insert(r->names.end(), r->definition.aliases.begin(), r->definition.aliases.end());
    if (!r->isFoundBy(name)) r->names.emplace_back(name);  // libfontenc adds the name as an alias
    r->identity = r.get();
    for (const std::string& n : r->names) loadedByName.insert_or_assign(foldedName(n), r.get());
    loaded.push_back(std::move(r));
    return loaded.back().get();
}

// Tabulates one record under name, as the server would serve a Type 1 font.
EncodingSet::AddStatus EncodingSet::addResolved(std::string_view name, const Record& record) {
    const EncodingDefinition& encoding = record.definition;
    if (!isEightBitShape(encoding.size, encoding.rowSize)) return AddStatus::NotEightBit;
    const PickedMapping picked = pickType1Mapping(encoding);
    if (!picked.mapping) return AddStatus::NotServable;
    if (encodings_.size() >= kMaxEncodings) return AddStatus::Full;

    Encoding e;
    e.name = std::string(name);
    e.lookup = picked.lookup;
    e.source = record.identity;
    e.listedIn = record.listedIn;
    std::array<char32_t, kCodesPerEncoding> characters{};
    for (unsigned code = 0; code < kCodesPerEncoding; ++code) {
        if (!isServedCode(encoding, code)) continue;
        std::uint32_t need = 0;
        char32_t character = 0;
        if (picked.lookup == Lookup::GlyphName) {
            if (const std::string* glyph = glyphNameThrough(encoding, *picked.mapping, code)) {
                const auto index = internGlyphName(*glyph);
                if (!index) return AddStatus::Full;
                need = *index + 1u;
                character = unicodeOfGlyphName(*glyph);
                // FreeType keeps .notdef at glyph 0, which the server never shows.
                if (code == 0 || *glyph == ".notdef") e.neverCovered = true;
            }
        } else {
            const unsigned codePoint = recodeThrough(encoding, *picked.mapping, code);
            if (codePoint != 0 && code == 0) e.neverCovered = true;
            if (codePoint >= kCodePointLimit)
                e.neverCovered = true;
            else if (!isExemptCodePoint(codePoint))
                need = character = codePoint;
        }
        e.cell[code] = std::uint16_t(need);
        if (need != 0) e.kind[code] = characterKind(character);
        characters[code] = character;
    }
    e.forSymbols = isForSymbols(e);
    if (!e.forSymbols) e.script = scriptOfEncoding(e, characters);
    // Most fonts fail most encodings, and on the letters beyond ASCII: test those first.
    for (unsigned code = kCodesPerEncoding; code-- > 0;) {
        if (e.cell[code] == 0) continue;
        e.required[e.requiredCount++] = e.cell[code];
        if (t1xlfd::mustShow(e, code, CoverageRule::Text)) e.textRequired[e.textRequiredCount++] = e.cell[code];
        const bool ofTheScript = e.kind[code] == CharacterKind::Digit || characters[code] == kSpace ||
                                 (e.kind[code] == CharacterKind::Letter && letterScript(characters[code]) == e.script);
        if (!e.script.empty() && ofTheScript) e.scriptRequired[e.scriptRequiredCount++] = e.cell[code];
    }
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

// The folder's encodings.dir as libfontenc names it, or nothing where its buffer is short.
std::optional<std::string> folderEncodingsDir(std::string_view folder) {
    std::string dir(folder.empty() ? "." : folder);
    if (dir.back() != '/') dir += '/';
    if (dir.size() > kLongestFolderPrefix) return std::nullopt;
    return dir + "encodings.dir";
}

// FONT_ENCODINGS_DIRECTORY, read at each load (libfontenc reads it once per process and
// keeps it), else libfontenc's built-in path.
std::string systemEncodingsDir() {
    if (const char* variable = encodingsVariable()) return variable;
    const char* builtin = FontEncDirectory();
    return builtin ? builtin : "";
}

}  // namespace

const char* encodingsVariable() { return std::getenv(kEncodingsVariable.data()); }

std::optional<LoadNote> encodingsVariableNote() {
    const char* variable = encodingsVariable();
    if (variable == nullptr) return std::nullopt;
    const std::string unheard = "; only the built-in encodings and those of each folder's encodings.dir are checked";
    if (*variable == '\0') return LoadNote{"", std::string(kEncodingsVariable) + " is empty" + unheard};
    // A look only: whatever it names is opened by the load, and only when a regular file.
    if (const FileDescriptor probe(::open(variable, O_PATH | O_CLOEXEC)); probe) return std::nullopt;
    if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
    return LoadNote{variable, std::string(kEncodingsVariable) + " names no such file" + unheard};
}

struct EncodingSet::Candidate {
    std::string name;
    const Record* record = nullptr;
};

EncodingSet EncodingSet::loadForFolder(std::string_view folder, unsigned threads, CoverageRule rule) {
    EncodingSet set;
    set.rule_ = rule;
    Finder& finder = *set.finder_;
    if (const auto path = folderEncodingsDir(folder)) {
        finder.folderDir = readEncodingsDir(*path, set.notes_);
        finder.folderDirPath = *path;
    }
    if (const std::string path = systemEncodingsDir(); !path.empty()) {
        finder.systemDir = readEncodingsDir(path, set.notes_);
        finder.systemDirPath = path;
    }
    if (threads > 1) finder.readFilesAhead(threads);

    // Every name the server can find, in the order it would look: built in, the folder's,
    // the system's. A file whose header declares a two-byte encoding is read no further.
    std::vector<Candidate> candidates;
    std::unordered_map<std::string, std::size_t> candidateNamed;  // by folded name
    auto consider = [&](std::string_view name) {
        if (isFontSpecificName(name) || equalsIgnoringCase(name, kUnicodeName)) return;
        if (!candidateNamed.try_emplace(foldedName(name), candidates.size()).second) return;
        candidates.push_back({std::string(name), finder.find(name, set.notes_)});
    };
    for (const BuiltinName& builtin : kBuiltinNames)
        if (builtin.considered) consider(builtin.name);
    for (const EncodingsDirEntry& e : finder.folderDir) consider(e.name);
    for (const EncodingsDirEntry& e : finder.systemDir) consider(e.name);

    // The two entries of rules first, so that the cap on encodings leaves room for them.
    set.encodings_.reserve(std::min(candidates.size() + 2, kMaxEncodings));
    set.encodings_.push_back(ruleEntry(kUnicodeName, Lookup::AnyUnicode));
    set.encodings_.push_back(ruleEntry(kFontSpecificName, Lookup::FontSpecific));
    // One entry per record: under the record's own name when the server finds it by that
    // name too, else under the first name that found it. The built-in and system names
    // first, so that a folder's own encodings never push them out; of those, at most
    // kMostFolderEncodings.
    const auto folderOwn = [&](const Candidate& c) { return !isBuiltinName(c.name) && !finder.systemDir.find(c.name); };
    std::size_t folderOwnAdded = 0;
    for (const bool own : {false, true}) {
        for (const Candidate& c : candidates) {
            if (!c.record || folderOwn(c) != own) continue;
            if (std::any_of(set.encodings_.begin(), set.encodings_.end(),
                            [&](const Encoding& e) { return e.source == c.record->identity; }))
                continue;
            const std::string& ownName = c.record->definition.name;
            const auto named = candidateNamed.find(foldedName(ownName));
            const bool ownNameFinds = named != candidateNamed.end() && candidates[named->second].record == c.record;
            const std::string_view name = ownNameFinds ? std::string_view(ownName) : c.name;
            if (own && folderOwnAdded >= kMostFolderEncodings) {
                set.leftOutOfFolder_.emplace_back(name);
                continue;
            }
            const AddStatus status = set.addResolved(name, *c.record);
            if (status == AddStatus::Full) (own ? set.leftOutOfFolder_ : set.leftOut_).emplace_back(name);
            folderOwnAdded += own && status == AddStatus::Added;
        }
    }
    std::sort(set.encodings_.begin(), set.encodings_.end(),
              [](const Encoding& a, const Encoding& b) { return a.name < b.name; });
    set.syncRules();
    return set;
}

EncodingSet::AddStatus EncodingSet::add(std::string_view name) {
    if (find(name)) return AddStatus::AlreadyListed;
    if (encodings_.size() >= kMaxEncodings) return AddStatus::Full;
    if (isFontSpecificName(name)) {
        encodings_.push_back(ruleEntry(name, Lookup::FontSpecific));
        syncRules();
        return AddStatus::Added;
    }
    const Record* record = finder_->find(name, notes_);
    if (!record) return AddStatus::NotFound;
    const AddStatus status = addResolved(name, *record);
    syncRules();
    return status;
}

bool EncodingSet::cannotLoad() const {
    return std::any_of(notes_.begin(), notes_.end(), [](const LoadNote& n) { return n.fatal; });
}

namespace {

using Cells = std::array<std::uint16_t, kCodesPerEncoding>;

bool allPresent(const Cells& cells, std::size_t count, const CodePointSet& codePoints) {
    for (std::size_t i = 0; i < count; ++i)
        if (!codePoints.test(cells[i])) return false;
    return true;
}

bool allPresent(const Cells& cells, std::size_t count, const GlyphNameSet& names) {
    for (std::size_t i = 0; i < count; ++i)
        if (!names.test(cells[i] - 1u)) return false;
    return true;
}

// What the rule asks for, or in an encoding of a script of its own, that script's letters,
// the digits and the space.
template <class Rule, class Present>
bool shows(const Rule& e, const Present& present) {
    return allPresent(e.required, e.requiredCount, present) ||
           (e.scriptRequiredCount > 0 && allPresent(e.scriptRequired, e.scriptRequiredCount, present));
}

// The one place where the coverage rule is decided: the index and --explain both ask here.
template <class Rule>
Verdict judge(const Rule& e, const CodePointSet& codePoints, const GlyphNameSet& names, FontFacts facts) {
    switch (e.lookup) {
        case Lookup::AnyUnicode:
            return facts.mapsAnyGlyphToUnicode ? Verdict::Covered : Verdict::NoGlyphMapsToUnicode;
        case Lookup::FontSpecific:
            return facts.hasOwnEncodingVector ? Verdict::Covered : Verdict::NoOwnEncodingVector;
        // Without a Unicode charmap the server cannot open the font through a unicode mapping.
        case Lookup::Unicode:
            if (!facts.mapsAnyGlyphToUnicode) return Verdict::NoGlyphMapsToUnicode;
            if (e.neverCovered) return Verdict::NeverShownWhole;
            return shows(e, codePoints) ? Verdict::Covered : Verdict::CodeWithoutGlyph;
        case Lookup::GlyphName:
            if (e.neverCovered) return Verdict::NeverShownWhole;
            return shows(e, names) ? Verdict::Covered : Verdict::CodeWithoutGlyph;
    }
    return Verdict::CodeWithoutGlyph;
}

}  // namespace

Verdict CoverageCheck::verdict(std::size_t e, const CodePointSet& codePoints, const GlyphNameSet& names,
                               FontFacts facts) const {
    return judge(rules_[e], codePoints, names, facts);
}

EncodingMask CoverageCheck::covered(const CodePointSet& codePoints, const GlyphNameSet& names, FontFacts facts) const {
    EncodingMask mask;
    for (std::size_t i = 0; i < ruleCount_; ++i)
        if (judge(rules_[i], codePoints, names, facts) == Verdict::Covered) mask.set(i);
    return mask;
}

}  // namespace t1xlfd
