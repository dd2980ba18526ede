// The dictionary loader of the whole-font reader: FreeType's parse_dict (t1load.c) over
// the cleartext dictionary, then over the decrypted private part, acting on the keywords
// that decide the glyph names, the encoding, the /FontName and whether the font loads;
// everything else is passed over token by token. The container's layout comes from
// container.cpp, each entry's reading from its own file (encoding_entry.cpp,
// subrs_entry.cpp, charstrings_entry.cpp).
#include "font_program.hpp"

#include <algorithm>
#include <span>
#include <string_view>

#include "container.hpp"
#include "decrypted_text.hpp"
#include "font_name.hpp"
#include "loader.hpp"
#include "ps_tokens.hpp"

namespace t1xlfd {
namespace {

// The keywords acted upon besides the fields (field_entry.cpp), with the dictionary each
// is taken from; any other keyword changes nothing that this reader reports or checks.
enum class Keyword {
    Encoding,
    Subrs,
    CharStrings,
    Private,
    FontName,
    FontMatrix,
    BlendDesignPositions,
    BlendDesignMap,
    BlendAxisTypes,
    WeightVector,
    BuildCharArray,
};
enum class Where {
    BeforePrivate,  // FreeType: only before /Private was seen
    AfterPrivate,   // FreeType: only after it, and not from the base font of a synthetic font
    // FreeType: only after /Private; in a synthetic font the base font after FontDirectory
    // lends its CharStrings too
    AfterPrivateOrBaseFont,
    NotFromBaseFont,  // FreeType: before /Private or after, but not from the base font
    Cleartext,        // the cleartext dictionary as it stands, whatever its keys
};
struct KeywordRow {
    std::string_view name;
    Keyword keyword;
    Where where;
};
// t1load.c's callbacks, and /FontName for the name this reader reports (FreeType loads it
// as a field too).
constexpr KeywordRow kKeywords[] = {
    {"Encoding", Keyword::Encoding, Where::BeforePrivate},
    {"Subrs", Keyword::Subrs, Where::AfterPrivate},
    {"CharStrings", Keyword::CharStrings, Where::AfterPrivateOrBaseFont},
    {"Private", Keyword::Private, Where::BeforePrivate},
    {"FontName", Keyword::FontName, Where::Cleartext},
    {"FontMatrix", Keyword::FontMatrix, Where::BeforePrivate},
    {"BlendDesignPositions", Keyword::BlendDesignPositions, Where::BeforePrivate},
    {"BlendDesignMap", Keyword::BlendDesignMap, Where::BeforePrivate},
    {"BlendAxisTypes", Keyword::BlendAxisTypes, Where::BeforePrivate},
    {"WeightVector", Keyword::WeightVector, Where::BeforePrivate},
    {"BuildCharArray", Keyword::BuildCharArray, Where::AfterPrivate},
};

// parse_dict looks a name up among the keywords only when it is 1 to 21 bytes long
// (its "len < 22"); a longer name is passed over, whatever it is.
constexpr Offset kLongestKeyword = 21;
static_assert(std::ranges::all_of(kKeywords, [](const KeywordRow& row) { return row.name.size() <= kLongestKeyword; }));

// A synthetic font names its base font's dictionary by this word.
constexpr std::string_view kFontDirectory = "FontDirectory";

bool readHere(const Loader& l, Where where) {
    switch (where) {
        case Where::BeforePrivate:
            return !l.privateSeen;
        case Where::AfterPrivate:
            return l.privateSeen && !l.fontDirectoryAfterPrivate;
        case Where::AfterPrivateOrBaseFont:
            return l.privateSeen;
        case Where::NotFromBaseFont:
            return !l.fontDirectoryAfterPrivate;
        case Where::Cleartext:
            return !l.cleartext.empty();
    }
    return false;
}

// The first /FontName key of the cleartext that a name follows is the font's.
void noteFontName(Loader& l, Offset afterKey) {
    std::string_view name;
    if (l.fontNameKeyEnd < 0 && fontNameAfterKey(l.cleartext, static_cast<std::size_t>(afterKey), name))
        l.fontNameKeyEnd = afterKey;
}

Where whereOf(FieldDict dict) {
    switch (dict) {
        case FieldDict::FontDict:
            return Where::BeforePrivate;
        case FieldDict::Private:
            return Where::AfterPrivate;
        case FieldDict::Both:
            return Where::NotFromBaseFont;
    }
    return Where::NotFromBaseFont;
}

// One of t1load.c's callbacks, the parser past the key.
bool callBack(Loader& l, Parser& p, Keyword keyword) {
    switch (keyword) {
        case Keyword::Encoding:
            return parseEncoding(l, p);
        case Keyword::Subrs:
            return parseSubrs(l, p);
        case Keyword::CharStrings:
            return parseCharStrings(l, p);
        case Keyword::Private:
            l.privateSeen = true;
            return true;
        case Keyword::FontName:
            noteFontName(l, p.cur);
            return true;
        case Keyword::FontMatrix:
            return parseFontMatrix(l, p);
        case Keyword::BlendDesignPositions:
            return parseBlendDesignPositions(l, p);
        case Keyword::BlendDesignMap:
            return parseBlendDesignMap(l, p);
        case Keyword::BlendAxisTypes:
            return parseBlendAxisTypes(l, p);
        case Keyword::WeightVector:
            return parseWeightVector(l, p);
        case Keyword::BuildCharArray:
            return parseBuildCharArray(l, p);
    }
    return true;
}

// The immediate name at [from, from + len) was just read; false on a fatal error. The
// /FontName of the cleartext is noted before FreeType's field reads its value.
// Both are looked up before either reads on: the name may be out of the window after.
bool actOnKeyword(Loader& l, Parser& p, Offset from, Offset len) {
    const FieldRow* field = findField(p, from, len);
    for (const KeywordRow& row : kKeywords) {
        if (static_cast<Offset>(row.name.size()) != len || !tokenIs(p, from, row.name)) continue;
        if (readHere(l, row.where)) {
            if (!callBack(l, p, row.keyword)) return false;
            p.error = false;  // parse_dict takes the callback's result as the parser's error
        }
        break;
    }
    if (field != nullptr && readHere(l, whereOf(dictOf(*field)))) return parseField(l, p, *field);
    return true;
}

// FreeType's parse_dict over one dictionary (the cleartext, then the private part): the
// keywords that decide the glyph names and the encoding are acted upon, everything else
// is passed over token by token. Stops at "eexec" or "closefile".
bool parseDict(Loader& l, Parser& p) {
    Offset startBinary = 0;
    bool haveInteger = false;
    skipSpaces(p);
    while (p.cur < p.limit()) {
        if (p.text.overflow) return fail(l, p, reason::kTokenTooLong);
        const Offset cur = p.cur;
        const unsigned char c = p.at(cur);
        // The words are looked for only where their first byte stands (c was read).
        if ((c == 'e' && isWord(p, cur, "eexec")) || (c == 'c' && isWord(p, cur, "closefile"))) break;
        if (c == 'F' && isWord(p, cur, kFontDirectory)) {
            if (l.privateSeen) l.fontDirectoryAfterPrivate = true;
            p.cur += static_cast<Offset>(kFontDirectory.size());
        } else if (isDigit(c)) {
            startBinary = cur;
            skipToken(p);
            if (p.error) return fail(l, p, reason::kBadToken);
            haveInteger = true;
        } else if (haveInteger && cur + 6 < p.limit() &&
                   ((c == 'R' && p.at(cur + 1) == 'D') || (c == '-' && p.at(cur + 1) == '|'))) {
            // Binary data outside /Subrs and /CharStrings.
            p.cur = startBinary;
            long size = 0;
            if (!readBinaryData(p, size)) return fail(l, p, reason::kBinaryPastEnd);
            haveInteger = false;
        } else if (c == '/' && cur + 2 < p.limit()) {
            p.cur = cur + 1;
            skipToken(p);
            if (p.error) return fail(l, p, reason::kBadToken);
            const Offset len = p.cur - (cur + 1);
            if (len > 0 && len <= kLongestKeyword && p.cur < p.limit() && !actOnKeyword(l, p, cur + 1, len))
                return false;
            haveInteger = false;
        } else {
            skipToken(p);
            if (p.error) return fail(l, p, reason::kBadToken);
            haveInteger = false;
        }
        skipSpaces(p);
    }
    if (p.text.overflow) return fail(l, p, reason::kTokenTooLong);
    return true;
}

// The offset past the first token of a PFA that begins with "eexec" (with nine bytes
// after its start), as FreeType finds the private part; -1 when there is none.
Offset endOfEexecToken(std::span<const unsigned char> file) {
    Text text;
    text.initPlain(file);
    Parser p{text, 0};
    const Offset limit = text.limit;
    Offset cur = 0;
    while (cur < limit) {
        if (file[static_cast<std::size_t>(cur)] == 'e' && cur + 9 < limit && tokenIs(p, cur, "eexec")) {
            p.cur = cur;
            skipToken(p);
            return p.cur;
        }
        skipToken(p);
        if (p.error) break;
        skipSpaces(p);
        cur = p.cur;
    }
    return -1;
}

// The cipher source and length of a PFA's private part; the cleartext is set even when the
// private part is truncated.
const char* findPfaCipher(std::span<const unsigned char> file, FontProgram& out, CipherSource& source,
                          std::size_t& length) {
    const Offset after = endOfEexecToken(file);
    if (after < 0) return reason::kNoEexec;
    PfaPrivate found;
    const char* why = findPfaPrivate(file, static_cast<std::size_t>(after), found);
    out.cleartext = file.first(found.cleartextEnd);
    if (why != nullptr) return why;
    length = found.length;
    source.init(file, found.hex ? CipherSource::Kind::Hex : CipherSource::Kind::Binary, found.start);
    return nullptr;
}

void reportEncoding(const Loader& l) {
    if (l.encoding != EncodingKind::Own || l.visitor.encoding == nullptr) return;
    for (int code = 0; code < l.encodingSize; ++code) {
        const auto len = l.encodingLength[static_cast<std::size_t>(code)];
        if (len == 0) continue;
        l.visitor.encoding(l.visitor.context, code,
                           std::string_view(l.encodingName[static_cast<std::size_t>(code)].data(), len));
    }
}

struct ReaderState {
    CipherSource source;
    Text text;
};

// The name after the /FontName key that the cleartext pass found, read from the cleartext
// part alone (a PFA's base dictionary is the whole file).
std::string_view fontNameIn(std::span<const unsigned char> cleartext, Offset keyEnd) {
    std::string_view name;
    if (keyEnd < 0 || static_cast<std::size_t>(keyEnd) > cleartext.size()) return name;
    if (!fontNameAfterKey(cleartext, static_cast<std::size_t>(keyEnd), name)) name = {};
    return name;
}

// readFontProgram, with the reason as its static text or nullptr.
const char* readWholeFont(std::span<const unsigned char> file, const FontVisitor& visitor, FontProgram& out) {
    out = FontProgram{};
    Layout layout;
    if (const char* why = findLayout(file, layout)) return why;
    if (layout.pfb) out.cleartext = layout.base;

    Loader loader(visitor);
    {
        Text base;
        base.initPlain(layout.base);
        Parser p{base, 0};
        loader.cleartext = layout.base;
        if (!parseDict(loader, p)) return loader.reason != nullptr ? loader.reason : reason::kBadToken;
        loader.cleartext = {};
    }

    ReaderState state;
    std::size_t privateLength = 0;
    if (layout.pfb) {
        if (layout.privateLength == 0) return reason::kNoEexec;
        state.source.init(file, CipherSource::Kind::Segments, layout.firstBinary);
        privateLength = layout.privateLength;
    } else if (const char* why = findPfaCipher(file, out, state.source, privateLength)) {
        return why;
    }
    if (privateLength < 4) return reason::kEexecTruncated;

    state.text.initCipher(&state.source, privateLength);
    Parser p{state.text, 0};
    if (!parseDict(loader, p)) return loader.reason != nullptr ? loader.reason : reason::kBadToken;
    if (const char* why = blendProblem(loader)) return why;
    if (!loader.charStringsSeen) return reason::kNoCharStrings;

    out.encoding = loader.encoding;
    out.glyphs = loader.glyphs;
    out.hasNotdef = loader.hasNotdef;
    out.fontName = fontNameIn(out.cleartext, loader.fontNameKeyEnd);
    reportEncoding(loader);
    return nullptr;
}

}  // namespace

Problem readFontProgram(std::span<const unsigned char> file, const FontVisitor& visitor, FontProgram& out) {
    return failure(readWholeFont(file, visitor, out));
}

}  // namespace t1xlfd
