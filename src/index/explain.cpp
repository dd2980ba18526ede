#include "explain.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "batched_text.hpp"
#include "encodings.hpp"
#include "entries.hpp"
#include "file_names.hpp"
#include "font_check.hpp"
#include "listing.hpp"
#include "messages.hpp"
#include "output.hpp"
#include "run_encodings.hpp"

namespace t1xlfd {
namespace {

// The explanation's lines, written out as they come, a buffer at a time. After a write
// failed nothing more is written, and error() says why.
class LineWriter {
public:
    explicit LineWriter(int fd)
        : out_([fd](std::string_view text) { return writeAll(fd, text.data(), text.size()); }) {}
    ~LineWriter() { flush(); }
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // "PATH: TEXT\n", both escaped as messages are.
    void line(std::string_view path, std::string_view text) {
        out_.put(escapeControlBytes(path).append(": ").append(escapeControlBytes(text)).append("\n"));
    }
    void flush() { out_.flush(); }
    int error() const { return out_.error(); }

private:
    BatchedText out_;
};

// What one line about a font and one encoding says, kept small until it is written: the
// codes are told by the first few of them and how many there are.
struct EncodingLine {
    std::uint16_t encoding;
    Verdict verdict;
    bool listed;          // the font is listed under it, so the codes may show no glyph
    bool forScript;       // listed for the letters of the encoding's script alone
    std::uint16_t count;  // codes told of
    std::uint8_t codes[kNamedMissingCodes];
};

// What is said of one font besides the lines of the index, in the order it is said.
struct FontLines {
    std::vector<std::string> notes;    // "note: ..." and "left out: ..."
    std::vector<EncodingLine> blanks;  // listed under these, some codes showing no glyph
    std::vector<EncodingLine> misses;  // not listed under these
};

EncodingLine lineOf(std::size_t e, Verdict verdict, const CodeSet& codes) {
    EncodingLine line{static_cast<std::uint16_t>(e),
                      verdict,
                      verdict == Verdict::Covered,
                      false,
                      static_cast<std::uint16_t>(codes.count()),
                      {}};
    std::size_t named = 0;
    for (unsigned code = 0; code < kCodesPerEncoding && named < kNamedMissingCodes; ++code)
        if (codes.test(code)) line.codes[named++] = static_cast<std::uint8_t>(code);
    return line;
}

// The codes of every encoding the run may list that a font, checked just now, shows no glyph
// in: for those it is listed under, all of them; for the others, those the rule asks for,
// and the check's verdict. The table encodings it misses with the fewest codes first, then
// the rules; encoding order among equals.
void tellEncodings(const RunEncodings& encodings, const FontGlyphs& glyphs, FontLines& lines) {
    const EncodingSet& set = encodings.set;
    std::vector<EncodingLine> rules;
    for (std::size_t e = 0; e < set.size(); ++e) {
        if (!encodings.listed.test(e)) continue;
        const Encoding& encoding = set[e];
        const Verdict verdict = set.verdict(e, glyphs.codePoints, glyphs.names, glyphs.facts);
        const bool hasTable = encoding.lookup == Lookup::Unicode || encoding.lookup == Lookup::GlyphName;
        CodeSet codes;
        if (hasTable) codes = blankCodes(encoding, glyphs.codePoints, glyphs.names);
        if (verdict == Verdict::Covered) {
            if (codes.none()) continue;
            EncodingLine line = lineOf(e, verdict, codes);
            // Codes the rule asks for show no glyph: only the script's letters, the digits
            // and the space listed it.
            for (unsigned code = 0; code < kCodesPerEncoding && !line.forScript; ++code)
                line.forScript = codes.test(code) && set.mustShow(e, code);
            lines.blanks.push_back(line);
            continue;
        }
        if (verdict == Verdict::CodeWithoutGlyph) {
            for (unsigned code = 0; code < kCodesPerEncoding; ++code)
                if (codes.test(code) && !set.mustShow(e, code)) codes.reset(code);
        } else {
            codes.reset();
        }
        (hasTable ? lines.misses : rules).push_back(lineOf(e, verdict, codes));
    }
    std::stable_sort(lines.misses.begin(), lines.misses.end(),
                     [](const EncodingLine& a, const EncodingLine& b) { return a.count < b.count; });
    lines.misses.insert(lines.misses.end(), rules.begin(), rules.end());
}

// "0xb9 U+00B9" for a code found by Unicode, "0x27 quoteright" for one found by glyph name.
std::string describeCode(unsigned code, const Encoding& encoding, const EncodingSet& set) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x ", code);
    const std::uint16_t cell = encoding.cell[code];
    if (encoding.lookup == Lookup::GlyphName) return text + std::string(set.glyphName(cell - 1u));
    char codePoint[16];
    std::snprintf(codePoint, sizeof codePoint, "U+%04X", static_cast<unsigned>(cell));
    return text + std::string(codePoint);
}

// "N codes show no glyph: CODE, CODE, CODE, CODE and M more"; under the text rule, of a text
// encoding the font misses, only the codes of letters, digits and ASCII count, and it says so.
std::string codesText(const EncodingLine& line, const EncodingSet& set) {
    const Encoding& encoding = set[line.encoding];
    const bool textCodes = !line.listed && set.rule() == CoverageRule::Text && !encoding.forSymbols;
    const bool one = line.count == 1;
    std::string text = std::to_string(line.count) + (one ? " code" : " codes") +
                       (textCodes ? (one ? " of a letter, digit or ASCII" : " of letters, digits or ASCII") : "") +
                       (one ? " shows" : " show") + " no glyph: ";
    const std::size_t named = std::min<std::size_t>(line.count, kNamedMissingCodes);
    for (std::size_t i = 0; i < named; ++i) text += (i > 0 ? ", " : "") + describeCode(line.codes[i], encoding, set);
    if (line.count > named) text += " and " + std::to_string(line.count - named) + " more";
    return text;
}

// "listed under ENC: ..." or "not ENC: why".
std::string encodingLineText(const EncodingLine& line, const EncodingSet& set) {
    const Encoding& encoding = set[line.encoding];
    const std::string& name = encoding.name;
    // " for its Hebrew letters": in a text encoding of a script other than Latin.
    const std::string forScript = line.forScript ? " for its " + std::string(encoding.script) + " letters" : "";
    if (line.listed) return "listed under " + name + forScript + ": " + codesText(line, set);
    const std::string head = "not " + name + ": ";
    switch (line.verdict) {
        case Verdict::NoGlyphMapsToUnicode:
            return head + "no glyph maps to Unicode";
        case Verdict::NoOwnEncodingVector:
            return head + "no encoding vector of its own";
        case Verdict::NeverShownWhole:
            return head + "the X server shows no Type 1 font whole through it";
        case Verdict::CodeWithoutGlyph:
        case Verdict::Covered:
            break;
    }
    return head + codesText(line, set);
}

// Where the server finds an encoding for this folder.
std::string originText(const Encoding& encoding) {
    if (encoding.lookup == Lookup::FontSpecific) return "the font's own encoding vector";
    if (encoding.listedIn.empty()) return "built in";
    const char* variable = encodingsVariable();
    const bool fromVariable = variable != nullptr && encoding.listedIn == variable;
    return "from " + encoding.listedIn + (fromVariable ? " (" + std::string(kEncodingsVariable) + ")" : "");
}

// The once-per-folder lines: each encoding the run lists and where it comes from, then the
// notes of the folder (its files, the encoding files read).
void tellEncodings(const std::string& dir, const RunEncodings& encodings, const std::vector<Message>& messages,
                   LineWriter& out) {
    for (std::size_t e = 0; e < encodings.set.size(); ++e) {
        if (encodings.listed.test(e))
            out.line(dir, "encoding " + encodings.set[e].name + ": " + originText(encodings.set[e]));
    }
    for (const Message& message : messages) out.line(message.path, "note: " + message.text);
}

// The fonts of a folder read and checked as the index does it, what is said of each
// begun, and the index's entries made.
constexpr std::size_t kNotListed = static_cast<std::size_t>(-1);
struct FolderFonts {
    std::vector<FontLines> lines;  // [font], in listing order
    IndexEntries entries;
    std::vector<std::size_t> entryOf;  // [font]: the number it was added to entries as, or kNotListed
};

FolderFonts readFolderFonts(const ListedFolder& folder, const RunEncodings& encodings, const IndexOptions& options) {
    const Listing& listing = folder.listing;
    FolderFonts fonts{std::vector<FontLines>(listing.fonts.size()),
                      IndexEntries(encodings.names.size(), listing.fonts.size(), rankRules(options)),
                      {}};
    FontChecker checker;
    checker.useCheck(encodings.set.check());
    fonts.entryOf.assign(listing.fonts.size(), kNotListed);
    std::size_t added = 0;
    FontRecord record{};
    for (std::size_t i = 0; i < listing.fonts.size(); ++i) {
        const ListedFile& file = listing.fonts[i];
        FontLines& lines = fonts.lines[i];
        record = FontRecord{};
        if (checker.readFile(folder.fd.get(), file, i, record) != FontOutcome::Checked) {
            lines.notes.push_back("left out: " + describe(record.problem));
            continue;
        }
        ListedUnder under = listedUnder(encodings, record.covered);
        if (!under.note.empty())
            lines.notes.push_back((under.encodings.empty() ? "left out: " : "note: ") + under.note);
        tellEncodings(encodings, checker.glyphsOfLastFont(), lines);
        if (under.encodings.empty()) continue;
        fonts.entries.add(file.name, std::string_view(record.name.text, record.name.length), record.name.addStyleAt,
                          record.name.fullName, record.fontName, under.encodings, extraNamesOf(record, options, true));
        fonts.entryOf[i] = added++;
    }
    fonts.entries.finish(encodings.names);
    return fonts;
}

// The file of a "FILE XLFD" line of the new index, which never names a face of a collection
// (old_index.hpp's fileOfEntry reads the lines of any index).
std::string_view fileOfNewEntry(std::string_view entry) { return entry.substr(0, entry.find(' ')); }

// Each group of files of one name, told once: its name, the file that holds the plain name,
// and each file with the ADD_STYLE word it is also listed under. Returns, per font, the
// numbers of the groups it is in.
std::vector<std::vector<std::uint32_t>> tellSharedNames(const std::string& dir, const Listing& listing,
                                                        const std::vector<SharedName>& groups, LineWriter& out) {
    std::unordered_map<std::string_view, std::size_t> fontOfFile;
    for (std::size_t i = 0; i < listing.fonts.size(); ++i) fontOfFile.emplace(listing.fonts[i].name, i);
    std::vector<std::vector<std::uint32_t>> groupsOf(listing.fonts.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const SharedName& group = groups[g];
        const std::string head = "shared name " + std::to_string(g + 1) + ": ";
        const std::string_view entry = group.entry;
        out.line(dir, head + std::to_string(group.files.size()) + " files: " +
                          std::string(entry.substr(std::min(entry.size(), fileOfNewEntry(entry).size() + 1))));
        out.line(dir, head + "plain name held by " + std::string(fileOfNewEntry(entry)) + ": " + group.plainReason);
        for (std::size_t k = 0; k < group.files.size(); ++k) {
            out.line(dir, head + group.files[k] + " as " + group.words[k]);
            if (const auto font = fontOfFile.find(group.files[k]); font != fontOfFile.end())
                groupsOf[font->second].push_back(static_cast<std::uint32_t>(g));
        }
    }
    return groupsOf;
}

// Each extra name of a font: "extra name XLFD: WHY", and where the font does not list it
// under all its encodings, which file does and why.
void tellExtraNames(const std::string& path, const std::vector<ExtraNameOutcome>& extras, const EncodingSet& set,
                    LineWriter& out) {
    for (const ExtraNameOutcome& extra : extras) {
        out.line(path, "extra name " + extra.xlfd + ": " + extra.why);
        if (extra.heldBy.empty()) continue;
        std::string under;
        for (const std::uint16_t e : extra.listedUnder) under += (under.empty() ? "" : ", ") + set[e].name;
        out.line(path, "extra name " + extra.xlfd + ": " +
                           (under.empty() ? "not listed" : "listed under " + under + " only") + ": " + extra.heldBy +
                           " has it, as " + extra.heldReason);
    }
}

// Each font's lines in the order of the index: its notes, its entries (the index's lines
// from `at` on that name it), the groups it is in, then the encodings.
void tellFonts(const std::string& dir, const Listing& listing, const FolderFonts& fonts,
               const std::vector<std::vector<std::uint32_t>>& groupsOf, const std::vector<SharedName>& groups,
               const EncodingSet& set, LineWriter& out) {
    const std::string index = fonts.entries.text();
    std::size_t at = index.find('\n') + 1;  // after the count
    for (std::size_t i = 0; i < listing.fonts.size() && out.error() == 0; ++i) {
        const std::string_view file = listing.fonts[i].name;
        const std::string path = joinPath(dir, file);
        const FontLines& lines = fonts.lines[i];
        for (const std::string& note : lines.notes) out.line(path, note);
        while (at < index.size()) {
            const std::size_t end = index.find('\n', at);
            const std::string_view entry(index.data() + at, end - at);
            if (fileOfNewEntry(entry) != file) break;
            out.line(path, "listed: " + std::string(entry));
            at = end + 1;
        }
        for (const std::uint32_t g : groupsOf[i]) {
            const bool holds = fileOfNewEntry(groups[g].entry) == file;
            out.line(path, "shares its name: shared name " + std::to_string(g + 1) +
                               (holds ? ", and holds the plain name" : ""));
        }
        if (fonts.entryOf[i] != kNotListed)
            tellExtraNames(path, fonts.entries.extraNamesOf(fonts.entryOf[i]), set, out);
        for (const auto* part : {&lines.blanks, &lines.misses}) {
            for (const EncodingLine& line : *part) out.line(path, encodingLineText(line, set));
        }
    }
}

}  // namespace

FolderExplanation explainFolder(const std::string& dir, const IndexOptions& options, int fd) {
    FolderExplanation explanation;
    ListedFolder folder;
    if ((explanation.unreadable = openAndList(dir, options.excludedSuffixes, folder))) {
        explanation.unreadablePath = dir;
        return explanation;
    }
    // An old index that cannot be read is the index's problem; what it says is told.
    const FolderStart start = startFolder(dir, folder, options, explanation, [](FolderStart&) { return true; });
    if (explanation.unknownEncoding || explanation.unreadable) return explanation;
    const RunEncodings& encodings = *start.encodings;
    const std::vector<Message>& messages = start.messages;
    const FolderFonts fonts = readFolderFonts(folder, encodings, options);

    LineWriter out(fd);
    tellEncodings(dir, encodings, messages, out);
    const std::vector<SharedName> groups = fonts.entries.sharedNames();
    const auto groupsOf = tellSharedNames(dir, folder.listing, groups, out);
    tellFonts(dir, folder.listing, fonts, groupsOf, groups, encodings.set, out);
    out.flush();
    explanation.writeError = out.error();
    return explanation;
}

FolderExplanation explainEncodings(const std::string& dir, const IndexOptions& options, int fd) {
    FolderExplanation explanation;
    ListedFolder folder;  // a folder that cannot be read has no encodings either
    if ((explanation.unreadable = openAndList(dir, {}, folder))) {
        explanation.unreadablePath = dir;
        return explanation;
    }
    std::vector<Message> messages;
    const RunEncodings encodings = loadFolderEncodings(dir, options, messages, explanation);
    if (explanation.unknownEncoding || explanation.unreadable) return explanation;
    LineWriter out(fd);
    tellEncodings(dir, encodings, messages, out);
    out.flush();
    explanation.writeError = out.error();
    return explanation;
}

}  // namespace t1xlfd
