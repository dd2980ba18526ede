// Encoding files, lexed and parsed as libfontenc does (its encparse.c), quirks included.
#include "encoding_file.hpp"

#include "ascii.hpp"
#include "inflated_bytes.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace t1xlfd {

namespace {

/***** The lines *****/

// libfontenc's keyword buffer, its alias limit, and its code space.
constexpr std::size_t kLongestKeyword = 100;
constexpr std::size_t kMostAliases = 20;
constexpr unsigned kCodeLimit = 0x10000;

enum class Token : std::int8_t { End = -1, Error = -2, EndOfLine = 0, Number = 1, Keyword = 2 };

enum class Line : std::int8_t {
    End,  // the end of the file, or ENDENCODING
    Error,
    StartEncoding,
    StartMapping,
    EndMapping,
    Code,
    CodeRange,
    Undefine,
    Name,
    Size,
    Alias,
    FirstIndex,
};

// libfontenc's line reader, to the letter: a character of 0 counts as the end in most
// places, a keyword is cut after 100 characters, numbers take hexadecimal digits in every
// base, blanks after a keyword that must end its line make the line an error, and a code
// range line is not read past its third number.
class LineReader {
public:
    explicit LineReader(InflatedBytes& in) : in_(in) {}

    Line next();

    unsigned number = 0;
    std::string keyword;
    long value1 = 0, value2 = 0, value3 = 0;

private:
    int get() { return in_.next(); }
    void skipLine(int c);
    Line error(int c) {  // the rest of a line that is an error
        skipLine(c);
        return Line::Error;
    }
    bool endsLine(int c);
    unsigned readNumber(int c, int& after);
    Token token(int c, int& after);
    Line keywordLine(int c);
    Line numberPair(int c, Line line);
    Line startMapping(int c);
    Line undefine(int c);
    Line word(int c, Line line);

    InflatedBytes& in_;
};

void LineReader::skipLine(int c) {
    if (c != '\n' && c >= 0) in_.skipPastNewline();
}

// Whether only a comment is left of the line; blanks there make it an error.
bool LineReader::endsLine(int c) {
    if (c == 0) c = get();
    for (;;) {
        if (c <= 0 || c == '\n') return true;
        if (c == '#') {
            skipLine(c);
            return true;
        }
        if (c == ' ' || c == '\t') {
            skipLine(c);
            return false;
        }
        c = get();
    }
}

constexpr int digitValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

unsigned LineReader::readNumber(int c, int& after) {
    unsigned n = 0, base = 10;
    if (c == '0') {
        c = get();
        base = 8;
        if (c == 'x' || c == 'X') {
            base = 16;
            c = get();
        }
    }
    for (int d; (d = digitValue(c)) >= 0; c = get()) n = n * base + unsigned(d);
    after = c;
    return n;
}

constexpr bool startsKeyword(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '/' || c == '_' || c == '-' || c == '.';
}

// after is left alone where libfontenc leaves it: at the end of the line or the file.
Token LineReader::token(int c, int& after) {
    if (c <= 0) c = get();
    if (c <= 0) return Token::End;
    while (c == ' ' || c == '\t') c = get();
    if (c == '\n') return Token::EndOfLine;
    if (c == '#') {
        skipLine(c);
        return Token::EndOfLine;
    }
    if (c >= '0' && c <= '9') {
        number = readNumber(c, after);
        return Token::Number;
    }
    if (!startsKeyword(c)) {
        after = c;
        return Token::Error;
    }
    keyword.assign(1, char(c));
    after = in_.appendKeywordBytes(keyword, kLongestKeyword);  // the 100th character itself when cut
    return Token::Keyword;
}

Line LineReader::next() {
    int c = get();
    if (c <= 0) return Line::End;
    for (;;) {
        switch (token(c, c)) {
            case Token::End:
                return Line::End;
            case Token::EndOfLine:
                c = get();
                continue;
            case Token::Number:
                break;
            case Token::Keyword:
                return keywordLine(c);
            case Token::Error:
                return Line::Error;
        }
        break;
    }
    value1 = number;
    switch (token(c, c)) {
        case Token::Number:
            break;
        case Token::Keyword:
            return endsLine(c) ? Line::Name : Line::Error;
        default:
            return error(c);
    }
    value2 = number;
    switch (token(c, c)) {
        case Token::Number:
            value3 = number;
            return Line::CodeRange;
        case Token::EndOfLine:
            return Line::Code;
        default:
            return error(c);
    }
}

// A keyword and nothing else: STARTENCODING NAME, ALIAS NAME.
Line LineReader::word(int c, Line line) {
    if (token(c, c) != Token::Keyword) return error(c);
    return endsLine(c) ? line : Line::Error;
}

// A number and an optional second one: SIZE, FIRSTINDEX.
Line LineReader::numberPair(int c, Line line) {
    if (token(c, c) != Token::Number) return error(c);
    value1 = number;
    switch (token(c, c)) {
        case Token::Number:
            value2 = number;
            return line;
        case Token::EndOfLine:
            value2 = 0;
            return line;
        default:
            return error(c);
    }
}

// STARTMAPPING TYPE [P [E]].
Line LineReader::startMapping(int c) {
    keyword.clear();
    value1 = value2 = 0;
    if (token(c, c) != Token::Keyword) return error(c);
    for (long* value : {&value1, &value2}) {
        const Token t = token(c, c);
        if (t == Token::EndOfLine) return Line::StartMapping;
        if (t != Token::Number) return error(c);
        *value = number;
    }
    return endsLine(c) ? Line::StartMapping : Line::Error;
}

// UNDEFINE FROM [TO].
Line LineReader::undefine(int c) {
    if (token(c, c) != Token::Number) return error(c);
    value1 = number;
    switch (token(c, c)) {
        case Token::EndOfLine:
            value2 = value1;
            return Line::Undefine;
        case Token::Number:
            value2 = number;
            return endsLine(c) ? Line::Undefine : Line::Error;
        default:
            return error(c);
    }
}

Line LineReader::keywordLine(int c) {
    const auto is = [&](const char* name) { return equalsIgnoringCase(keyword, name); };
    if (is("STARTENCODING")) return word(c, Line::StartEncoding);
    if (is("ALIAS")) return word(c, Line::Alias);
    if (is("SIZE")) return numberPair(c, Line::Size);
    if (is("FIRSTINDEX")) return numberPair(c, Line::FirstIndex);
    if (is("STARTMAPPING")) return startMapping(c);
    if (is("UNDEFINE")) return undefine(c);
    if (is("ENDENCODING")) return endsLine(c) ? Line::End : Line::Error;
    if (is("ENDMAPPING")) return endsLine(c) ? Line::EndMapping : Line::Error;
    return error(c);
}

/***** The encoding *****/

// libfontenc keeps longs in ints and unsigned shorts where its records do.
constexpr int asInt(long value) { return static_cast<int>(static_cast<std::uint32_t>(value)); }

// The codes of the mapping being read, as libfontenc's setCode builds them.
struct CodeTable {
    std::vector<std::uint16_t> targets;  // by index; valid in first..last
    unsigned first = 0xFFFF, last = 0;

    // lineFirst: the first number of the line, which libfontenc tests against the row
    // size in place of the code's own column.
    void set(unsigned from, unsigned to, unsigned rowSize, long lineFirst) {
        if (from >= kCodeLimit) return;
        unsigned index = from;
        if (rowSize != 0) {
            if (unsigned(lineFirst & 0xFF) >= rowSize) return;
            index = (from >> 8) * rowSize + (from & 0xFF);
            if (index >= kCodeLimit) return;  // past libfontenc's table
        }
        if (index == to && (index < first || index > last)) return;  // identity: left out
        if (targets.size() <= index) targets.resize(index < 256 ? 256 : kCodeLimit);
        if (first > last) first = last = index;
        for (unsigned i = index; i < first; ++i) targets[i] = std::uint16_t(i);
        for (unsigned i = last + 1; i <= index && index > last; ++i) targets[i] = std::uint16_t(i);
        first = std::min(first, index);
        last = std::max(last, index);
        targets[index] = std::uint16_t(to);
    }
    void reset() { first = 0xFFFF, last = 0; }
};

struct NameTable {
    std::vector<std::string> names;  // by code; valid in first..last
    unsigned first = 0xFFFF, last = 0;

    void set(unsigned code, const std::string& name) {
        if (names.size() <= code) names.resize(code < 256 ? 256 : kCodeLimit);
        if (first > last) first = last = code;
        for (unsigned i = code; i < first; ++i) names[i].clear();
        for (unsigned i = last + 1; i <= code && code > last; ++i) names[i].clear();
        first = std::min(first, code);
        last = std::max(last, code);
        names[code] = name;
    }
    void reset() { first = 0xFFFF, last = 0; }
};

enum class Outcome : std::uint8_t { Done, Failed };

// The range lines' and UNDEFINE's bounds, clamped as libfontenc clamps them.
constexpr long clampCode(long value) { return std::min<long>(value, kCodeLimit); }

class EncodingParser {
public:
    EncodingParser(InflatedBytes& in, ReadDepth depth) : lines_(in), depth_(depth) {}
    std::optional<EncodingDefinition> parse();

private:
    Outcome header();
    Outcome codes(EncodingMapping mapping);
    Outcome names(EncodingMapping mapping);
    Outcome skipMapping();
    void setRange(long from, long to, unsigned target, bool undefine);

    LineReader lines_;
    ReadDepth depth_;
    EncodingDefinition e_;
    CodeTable codes_;
    NameTable names_;
};

std::optional<EncodingDefinition> EncodingParser::parse() {
    if (lines_.next() != Line::StartEncoding) return std::nullopt;
    e_.name = lines_.keyword;
    if (header() == Outcome::Failed) return std::nullopt;
    return std::move(e_);
}

// Between mappings: header lines, and the start of the next mapping.
Outcome EncodingParser::header() {
    for (;;) {
        switch (lines_.next()) {
            case Line::End:
                return Outcome::Done;
            case Line::Alias:
                if (e_.aliases.size() < kMostAliases) e_.aliases.push_back(lines_.keyword);
                continue;
            case Line::Size:
                e_.size = asInt(lines_.value1);
                e_.rowSize = asInt(lines_.value2);
                continue;
            case Line::FirstIndex:
                e_.first = asInt(lines_.value1);
                e_.firstColumn = asInt(lines_.value2);
                continue;
            case Line::StartMapping:
                break;
            default:
                continue;  // unknown lines are ignored
        }
        if (depth_ == ReadDepth::SkipWide && !isEightBitShape(e_.size, e_.rowSize)) {
            e_.headerOnly = true;
            return Outcome::Done;
        }
        EncodingMapping mapping;
        mapping.pid = asInt(lines_.value1);
        mapping.eid = asInt(lines_.value2);
        Outcome outcome;
        if (equalsIgnoringCase(lines_.keyword, "unicode")) {
            mapping.pid = mapping.eid = 0;
            outcome = codes(std::move(mapping));
        } else if (equalsIgnoringCase(lines_.keyword, "cmap")) {
            mapping.kind = MappingKind::Cmap;
            outcome = codes(std::move(mapping));
        } else if (equalsIgnoringCase(lines_.keyword, "postscript")) {
            mapping.kind = MappingKind::PostScript;
            mapping.pid = mapping.eid = 0;
            outcome = names(std::move(mapping));
        } else {
            outcome = skipMapping();  // an unknown type of mapping
        }
        if (outcome == Outcome::Failed) return outcome;
    }
}

Outcome EncodingParser::skipMapping() {
    for (;;) {
        switch (lines_.next()) {
            case Line::EndMapping:
                return Outcome::Done;
            case Line::End:
                return Outcome::Failed;
            default:
                continue;
        }
    }
}

void EncodingParser::setRange(long from, long to, unsigned target, bool undefine) {
    from = clampCode(from);
    to = clampCode(to);
    if (to < from) return;
    const unsigned rowSize = unsigned(e_.rowSize);
    const auto targetOf = [&](long code) { return undefine ? 0u : unsigned(target + (code - from)); };
    // The last code first, as libfontenc does, so that its table grows once.
    codes_.set(unsigned(to), targetOf(to), rowSize, from);
    for (unsigned i = unsigned(from); i < unsigned(to); ++i) codes_.set(i, targetOf(i), rowSize, from);
}

Outcome EncodingParser::codes(EncodingMapping mapping) {
    for (;;) {
        switch (lines_.next()) {
            case Line::End:
                return Outcome::Failed;
            case Line::EndMapping:
                break;
            case Line::Code:
                codes_.set(unsigned(lines_.value1), unsigned(lines_.value2), unsigned(e_.rowSize), lines_.value1);
                continue;
            case Line::CodeRange:
                setRange(lines_.value1, lines_.value2, unsigned(lines_.value3), false);
                continue;
            case Line::Undefine:
                setRange(lines_.value1, lines_.value2, 0, true);
                continue;
            default:
                continue;
        }
        mapping.rowSize = std::uint16_t(e_.rowSize);
        if (codes_.first <= codes_.last) {
            mapping.first = std::uint16_t(codes_.first);
            mapping.targets.assign(codes_.targets.begin() + codes_.first, codes_.targets.begin() + codes_.last + 1);
        }
        codes_.reset();
        e_.mappings.push_back(std::move(mapping));
        return Outcome::Done;
    }
}

Outcome EncodingParser::names(EncodingMapping mapping) {
    for (;;) {
        switch (lines_.next()) {
            case Line::End:
                return Outcome::Failed;
            case Line::EndMapping:
                break;
            case Line::Name:
                if (lines_.value1 < long(kCodeLimit)) names_.set(unsigned(lines_.value1), lines_.keyword);
                continue;
            default:
                continue;
        }
        if (names_.first > names_.last) return Outcome::Failed;  // libfontenc refuses an empty one
        mapping.first = std::uint16_t(names_.first);
        mapping.glyphNames.assign(names_.names.begin() + names_.first, names_.names.begin() + names_.last + 1);
        names_.reset();
        e_.mappings.push_back(std::move(mapping));
        return Outcome::Done;
    }
}

}  // namespace

// A read that ends inside a fill finishes the fill, as libfontenc's read would have before
// it got a byte of it; a header-only read, which libfontenc never makes, does not. A fill
// that broke after the parse saw bytes of it makes the parse start again, on the stream
// cut where that fill starts.
std::optional<EncodingDefinition> readEncodingFile(const std::string& path, ReadDepth depth,
                                                   std::vector<LoadNote>& notes) {
    if (path.empty()) return std::nullopt;
    const FileDescriptor fd = openRegularFile(path, kLongestEncodingFile, notes);
    if (!fd) return std::nullopt;
    std::optional<std::size_t> cut;
    for (;;) {
        InflatedBytes bytes(fd.get(), kLongestEncodingFile, cut);
        std::optional<EncodingDefinition> encoding = EncodingParser(bytes, depth).parse();
        if (!(encoding && encoding->headerOnly) && !bytes.tooLong()) bytes.finishFill();
        if (bytes.problem()) {
            noteFailure(notes, path, bytes.problem());
            return std::nullopt;
        }
        if (bytes.tooLong()) {
            noteTooLong(notes, path, kLongestEncodingFile, "uncompressed");
            return std::nullopt;
        }
        if (!bytes.lostHandedOut() || cut) return encoding;
        if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
            noteFailure(notes, path, failure("cannot read", errno));
            return std::nullopt;
        }
        cut = bytes.committed();
    }
}

unsigned recodeThrough(const EncodingDefinition& e, const EncodingMapping& m, unsigned code) {
    if (e.rowSize == 0) {
        if (code < unsigned(e.first) || code >= unsigned(e.size)) return 0;
    } else {
        const int row = int(code / 0x100), column = int(code & 0xFF);
        if (row < e.first || row >= e.size || column < e.firstColumn || column >= e.rowSize) return 0;
    }
    if (m.kind == MappingKind::PostScript) return code;  // a name mapping recodes nothing
    if (code >= kCodeLimit || (m.rowSize != 0 && (code & 0xFF) >= m.rowSize)) return 0;
    const unsigned index = m.rowSize != 0 ? (code & 0xFF) + (code >> 8) * m.rowSize : code;
    if (index >= m.first && index - m.first < m.targets.size()) return m.targets[index - m.first];
    return code;
}

const std::string* glyphNameThrough(const EncodingDefinition& e, const EncodingMapping& m, unsigned code) {
    if (e.rowSize == 0 ? code >= unsigned(e.size)
                       : (code / 0x100 >= unsigned(e.size) || (code & 0xFF) >= unsigned(e.rowSize)))
        return nullptr;
    if (m.kind != MappingKind::PostScript || code < m.first || code - m.first >= m.glyphNames.size()) return nullptr;
    const std::string& name = m.glyphNames[code - m.first];
    return name.empty() ? nullptr : &name;
}

}  // namespace t1xlfd
