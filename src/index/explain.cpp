#include "index/explain.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "font/encodings.hpp"
#include "font/font_program.hpp"
#include "font/glyph_unicode.hpp"
#include "font_file.hpp"
#include "index/entries.hpp"
#include "index/file_names.hpp"
#include "index/listing.hpp"
#include "index/messages.hpp"
#include "index/run_encodings.hpp"

namespace t1xlfd {
namespace {

// What the glyph names of one font put before the coverage check: FreeType's Unicode
// charmap, and the names the encodings ask for.
struct GlyphScan {
    const font::EncodingSet* set = nullptr;
    font::CodePointSet codePoints;
    font::GlyphNameSet names;
    bool anyUnicode = false;
};

void scanGlyph(void* context, std::string_view name) {
    GlyphScan& scan = *static_cast<GlyphScan*>(context);
    const font::GlyphNameFacts facts = font::readGlyphName(name);
    scan.anyUnicode |= facts.codePoints.first != 0;
    for (const char32_t codePoint : {facts.codePoints.first, facts.codePoints.second}) {
        if (codePoint != 0 && codePoint < font::kCodePointLimit) scan.codePoints.set(codePoint);
    }
    scan.set->markGlyphName(name, facts.slot, scan.names);
}

// One font as the index reads it, with the sets the check saw.
struct ReadFont {
    Problem problem;
    XlfdName name{};
    std::string fontName;
    font::EncodingMask covered;
    bool ownEncodingVector = false;
};

// The same steps, in the same order, as the index's reader: a font left out here is left
// out there for the same rule.
ReadFont readFont(int dirFd, const ListedFile& file, FontBytes& bytes, GlyphScan& scan) {
    ReadFont font;
    if ((font.problem = unusableFileName(file.name))) return font;
    if ((font.problem = readFontFile(dirFd, file.path(), file.regular, bytes))) return font;
    if ((font.problem = nameFontFile(bytes.bytes(), font.name))) return font;
    scan.codePoints.reset();
    scan.names.reset();
    scan.anyUnicode = false;
    const font::FontVisitor visitor{&scan, scanGlyph, nullptr};
    font::FontProgram program{};
    if ((font.problem = font::readFontProgram(bytes.bytes(), visitor, program))) return font;
    font.fontName = std::string(program.fontName);
    font.ownEncodingVector = program.encoding == font::EncodingKind::Own;
    font.covered = scan.set->covered(scan.codePoints, scan.names, {scan.anyUnicode, font.ownEncodingVector});
    return font;
}

// "0xb9 U+00B9" for a code found by Unicode, "0x27 quoteright" for one found by glyph name.
std::string describeCode(unsigned code, const font::Encoding& encoding, const font::EncodingSet& set) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x ", code);
    const std::uint16_t cell = encoding.cell[code];
    if (encoding.lookup == font::Lookup::GlyphName) return text + std::string(set.glyphName(cell - 1u));
    char codePoint[16];
    std::snprintf(codePoint, sizeof codePoint, "U+%04X", static_cast<unsigned>(cell));
    return text + std::string(codePoint);
}

bool showsGlyph(std::uint16_t cell, font::Lookup lookup, const GlyphScan& scan) {
    return lookup == font::Lookup::GlyphName ? scan.names.test(cell - 1u) : scan.codePoints.test(cell);
}

// Codes of a table encoding that ask for something the font lacks, ascending. Exempt codes
// have an empty cell and never count.
std::vector<unsigned> missingCodes(const font::Encoding& encoding, const GlyphScan& scan) {
    std::vector<unsigned> codes;
    for (unsigned code = 0; code < font::kCodesPerEncoding; ++code) {
        const std::uint16_t cell = encoding.cell[code];
        if (cell != 0 && !showsGlyph(cell, encoding.lookup, scan)) codes.push_back(code);
    }
    return codes;
}

std::string missingCodesText(const std::vector<unsigned>& codes, const font::Encoding& encoding,
                             const font::EncodingSet& set) {
    std::string text =
        std::to_string(codes.size()) + (codes.size() == 1 ? " code shows" : " codes show") + " no glyph: ";
    const std::size_t named = std::min(codes.size(), kNamedMissingCodes);
    for (std::size_t i = 0; i < named; ++i) text += (i > 0 ? ", " : "") + describeCode(codes[i], encoding, set);
    if (codes.size() > named) text += " and " + std::to_string(codes.size() - named) + " more";
    return text;
}

struct Miss {
    std::size_t count;  // codes that show no glyph; 0 for the rule encodings and the unservable
    std::string text;   // "not ENC: ..."
};

// Why the font is not under an encoding it does not cover.
Miss explainMiss(const font::Encoding& encoding, const font::EncodingSet& set, const GlyphScan& scan) {
    const std::string head = "not " + encoding.name + ": ";
    switch (encoding.lookup) {
        case font::Lookup::AnyUnicode:
            return {0, head + "no glyph maps to Unicode"};
        case font::Lookup::FontSpecific:
            return {0, head + "no encoding vector of its own"};
        case font::Lookup::Unicode:
        case font::Lookup::GlyphName:
            break;
    }
    if (encoding.neverCovered) return {0, head + "the X server shows no Type 1 font whole through it"};
    const std::vector<unsigned> codes = missingCodes(encoding, scan);
    return {codes.size(), head + missingCodesText(codes, encoding, set)};
}

// The table encodings with the fewest missing codes first, then the rules; encoding order
// among equals.
std::vector<std::string> explainMisses(const ReadFont& font, const RunEncodings& encodings, const GlyphScan& scan) {
    std::vector<Miss> tables, rules;
    for (std::size_t e = 0; e < encodings.set.size(); ++e) {
        if (!encodings.listed.test(e) || font.covered.test(e)) continue;
        const font::Encoding& encoding = encodings.set[e];
        const bool isRule =
            encoding.lookup == font::Lookup::AnyUnicode || encoding.lookup == font::Lookup::FontSpecific;
        (isRule ? rules : tables).push_back(explainMiss(encoding, encodings.set, scan));
    }
    std::stable_sort(tables.begin(), tables.end(), [](const Miss& a, const Miss& b) { return a.count < b.count; });
    std::vector<std::string> texts;
    for (std::vector<Miss>* group : {&tables, &rules}) {
        for (Miss& miss : *group) texts.push_back(std::move(miss.text));
    }
    return texts;
}

// Where the server finds an encoding for this folder.
std::string originText(const font::Encoding& encoding) {
    if (encoding.lookup == font::Lookup::FontSpecific) return "the font's own encoding vector";
    if (encoding.listedIn.empty()) return "built in";
    const char* variable = std::getenv("FONT_ENCODINGS_DIRECTORY");
    const bool fromVariable = variable != nullptr && encoding.listedIn == variable;
    return "from " + encoding.listedIn + (fromVariable ? " (FONT_ENCODINGS_DIRECTORY)" : "");
}

// What is said of one font, in the order it is said.
struct FontLines {
    std::vector<std::string> notes;  // "note: ..." and "left out: ..."
    std::vector<std::string> listed;
    std::vector<std::string> shared;
    std::vector<std::string> misses;
};

// The index's decision for a font read: listed under these encodings, or left out, with
// the index's words for it.
std::vector<std::uint16_t> listedEncodings(const ReadFont& font, const RunEncodings& encodings, FontLines& lines) {
    if (font.problem) {
        lines.notes.push_back("left out: " + describe(font.problem));
        return {};
    }
    ListedUnder under = listedUnder(encodings, font.covered);
    if (!under.note.empty()) lines.notes.push_back((under.encodings.empty() ? "left out: " : "note: ") + under.note);
    return std::move(under.encodings);
}

std::string explainLine(std::string_view path, std::string_view text) {
    return escapeControlBytes(path) + ": " + escapeControlBytes(text) + "\n";
}

// The fonts of a folder read, what is said of each begun, and what the index lists.
struct FolderFonts {
    std::vector<std::string> files;  // in listing order
    std::vector<FontLines> lines;    // [font]
    std::vector<NamedFont> named;    // the fonts the index lists, for IndexEntries
};

FolderFonts readFolderFonts(int dirFd, const Listing& listing, const RunEncodings& encodings) {
    FolderFonts fonts;
    fonts.lines.resize(listing.fonts.size());
    FontBytes bytes;
    GlyphScan scan;
    scan.set = &encodings.set;
    for (std::size_t i = 0; i < listing.fonts.size(); ++i) {
        const ListedFile& file = listing.fonts[i];
        fonts.files.emplace_back(file.name);
        const ReadFont font = readFont(dirFd, file, bytes, scan);
        std::vector<std::uint16_t> listed = listedEncodings(font, encodings, fonts.lines[i]);
        // Only now, while the scan holds this font's glyphs, and only for encodings it misses.
        if (!font.problem) fonts.lines[i].misses = explainMisses(font, encodings, scan);
        if (!listed.empty())
            fonts.named.push_back({std::string(file.name), KeptName(font.name), font.fontName, std::move(listed)});
    }
    return fonts;
}

std::string encodingLines(const std::string& dir, const RunEncodings& encodings) {
    std::string text;
    for (std::size_t e = 0; e < encodings.set.size(); ++e) {
        if (encodings.listed.test(e))
            text += explainLine(dir, "encoding " + encodings.set[e].name + ": " + originText(encodings.set[e]));
    }
    return text;
}

// The messages from messages[fontMessagesFrom] on are handed to the fonts they name; the
// folder's are returned as lines.
std::string noteLines(const std::string& dir, const std::vector<Message>& messages, std::size_t fontMessagesFrom,
                      FolderFonts& fonts) {
    std::unordered_map<std::string, std::size_t> fontOfPath;
    for (std::size_t i = 0; i < fonts.files.size(); ++i) fontOfPath.emplace(joinPath(dir, fonts.files[i]), i);
    std::string text;
    for (std::size_t m = 0; m < messages.size(); ++m) {
        const auto font = m < fontMessagesFrom ? fontOfPath.end() : fontOfPath.find(messages[m].path);
        if (font == fontOfPath.end())
            text += explainLine(messages[m].path, "note: " + messages[m].text);
        else
            fonts.lines[font->second].notes.push_back("note: " + messages[m].text);
    }
    return text;
}

std::string fontLines(const std::string& dir, const FolderFonts& fonts) {
    std::string text;
    for (std::size_t i = 0; i < fonts.files.size(); ++i) {
        const std::string path = joinPath(dir, fonts.files[i]);
        const FontLines& lines = fonts.lines[i];
        for (const auto* part : {&lines.notes, &lines.listed, &lines.shared, &lines.misses}) {
            for (const std::string& line : *part) text += explainLine(path, line);
        }
    }
    return text;
}

// The index's lines, each handed to the font it lists; then the groups of files of one name.
void distributeEntries(const IndexEntries& entries, FolderFonts& fonts) {
    std::unordered_map<std::string, std::size_t> fontOfFile;
    for (std::size_t i = 0; i < fonts.files.size(); ++i) fontOfFile.emplace(fonts.files[i], i);
    const std::string text = entries.text();
    std::size_t at = text.find('\n') + 1;  // after the count
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        const auto font = fontOfFile.find(std::string(line.substr(0, line.find(' '))));
        if (font != fontOfFile.end()) fonts.lines[font->second].listed.push_back("listed: " + std::string(line));
    }
    for (const SharedName& group : entries.sharedNames()) {
        std::string text = "shares its name: ";
        for (std::size_t k = 0; k < group.files.size(); ++k)
            text += (k > 0 ? ", " : "") + group.files[k] + " as " + group.words[k];
        for (const std::string& file : group.files) fonts.lines[fontOfFile.at(file)].shared.push_back(text);
    }
}

}  // namespace

FolderExplanation explainFolder(const std::string& dir, const IndexOptions& options) {
    FolderExplanation explanation;
    ListedFolder folder;
    if ((explanation.unreadable = openAndList(dir, options.excludedSuffixes, folder))) {
        explanation.unreadablePath = dir;
        return explanation;
    }
    Listing& listing = folder.listing;
    std::vector<Message> messages;
    const RunEncodings encodings = loadEncodings(dir, options.encodings, options.readers, messages);
    if (encodings.unknownAsked) {
        explanation.unknownEncoding = encodings.unknownAsked;
        explanation.unknownEncodingName = encodings.unknownName;
        explanation.nearUnknownEncoding = encodings.nearUnknownName;
        return explanation;
    }
    const std::vector<Message> notes = folderNotes(dir, folder);
    messages.insert(messages.begin(), notes.begin(), notes.end());

    FolderFonts fonts = readFolderFonts(folder.fd, listing, encodings);
    const std::size_t folderMessages = messages.size();
    distributeEntries(IndexEntries(fonts.named, encodings.names), fonts);
    explanation.text = encodingLines(dir, encodings);
    explanation.text += noteLines(dir, messages, folderMessages, fonts);
    explanation.text += fontLines(dir, fonts);
    return explanation;
}

FolderExplanation explainEncodings(const std::string& dir, const IndexOptions& options) {
    FolderExplanation explanation;
    ListedFolder folder;  // a folder that cannot be read has no encodings either
    if ((explanation.unreadable = openAndList(dir, {}, folder))) {
        explanation.unreadablePath = dir;
        return explanation;
    }
    std::vector<Message> messages;
    const RunEncodings encodings = loadEncodings(dir, options.encodings, options.readers, messages);
    if (encodings.unknownAsked) {
        explanation.unknownEncoding = encodings.unknownAsked;
        explanation.unknownEncodingName = encodings.unknownName;
        explanation.nearUnknownEncoding = encodings.nearUnknownName;
        return explanation;
    }
    explanation.text = encodingLines(dir, encodings);
    for (const Message& message : messages) explanation.text += explainLine(message.path, "note: " + message.text);
    return explanation;
}

}  // namespace t1xlfd
