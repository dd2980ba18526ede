// Encoding files and encodings.dir files, read as libfontenc reads them (its encparse.c),
// quirks included, from regular files only and within bounds.
#include "font/encoding_file.hpp"

#include "ascii.hpp"
#include "problem.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace t1xlfd::font {

namespace {

/***** Opening *****/

// What an error of open or fstat means for the load.
enum class Verdict : std::uint8_t {
    Absent,   // the entry names no file: libfontenc's "not found", told to nobody
    Refused,  // the folder names something that is no file to read: told, and loading goes on
    Fatal,    // the system failed: told, and the load is not the folder's
};

struct ErrorVerdict {
    int error;
    Verdict verdict;
};

// Every other error (EMFILE, ENFILE, ENOMEM, EIO, EACCES, ...) is fatal.
constexpr ErrorVerdict kOpenErrorVerdicts[] = {
    {ENOENT, Verdict::Absent},        {ENOTDIR, Verdict::Absent}, {ELOOP, Verdict::Refused},
    {ENAMETOOLONG, Verdict::Refused}, {ENXIO, Verdict::Refused},  // a socket
};

Verdict verdictOf(int error) {
    for (const ErrorVerdict& v : kOpenErrorVerdicts)
        if (v.error == error) return v.verdict;
    return Verdict::Fatal;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string mebibytes(std::size_t limit) { return std::to_string(limit >> 20) + " MiB"; }

void note(std::vector<LoadNote>& notes, const std::string& path, std::string text, bool fatal) {
    notes.push_back({path, std::move(text), fatal});
}

void noteFailure(std::vector<LoadNote>& notes, const std::string& path, const Problem& problem) {
    note(notes, path, describe(problem), true);
}

// A descriptor of path when it is a regular file of at most limit bytes (its size in *size
// where asked), else -1 with the reason noted. O_NONBLOCK: opening a FIFO must not wait for
// a writer.
int openRegularFile(const std::string& path, std::size_t limit, std::vector<LoadNote>& notes,
                    std::size_t* size = nullptr) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        switch (verdictOf(error)) {
            case Verdict::Absent:
                break;
            case Verdict::Refused:
                note(notes, path, describe(failure("cannot open", error)) + "; not read", false);
                break;
            case Verdict::Fatal:
                noteFailure(notes, path, failure("cannot open", error));
                break;
        }
        return -1;
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) {
        noteFailure(notes, path, failure("cannot examine", errno));
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        note(notes, path, "not a regular file; not read", false);
        return -1;
    }
    if (std::uint64_t(info.st_size) > limit) {
        note(notes, path, "longer than " + mebibytes(limit) + "; not read", false);
        return -1;
    }
    if (size != nullptr) *size = static_cast<std::size_t>(info.st_size);
    return fd.release();
}

/***** encodings.dir *****/

// The whole file, or nothing with the reason noted.
std::optional<std::string> readWholeFile(const std::string& path, std::size_t limit, std::vector<LoadNote>& notes) {
    Descriptor fd(openRegularFile(path, limit, notes));
    if (fd.get() < 0) return std::nullopt;
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            noteFailure(notes, path, failure("cannot read", errno));
            return std::nullopt;
        }
        if (n == 0) return text;
        if (text.size() + std::size_t(n) > limit) {
            note(notes, path, "longer than " + mebibytes(limit) + "; not read", false);
            return std::nullopt;
        }
        text.append(buffer, std::size_t(n));
    }
}

// libfontenc's buffers: a name or file name of fscanf's "%1023s %1023[^\n]", and the
// longest path it builds.
constexpr std::size_t kLongestDirField = 1023;
constexpr std::size_t kLongestPath = 1023;

// fscanf's white space (isspace in the C locale).
bool isScanSpace(char c) { return isAsciiWhiteSpace(c); }

void skipScanSpace(std::string_view text, std::size_t& at) {
    while (at < text.size() && isScanSpace(text[at])) ++at;
}

// fscanf's "%d": optional sign, then at least one digit.
bool scanDecimal(std::string_view text, std::size_t& at) {
    skipScanSpace(text, at);
    std::size_t p = at;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
    const std::size_t digits = p;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
    if (p == digits) return false;
    at = p;
    return true;
}

// A field of at most kLongestDirField characters for which inField holds; empty when none.
template <class InField>
std::string_view scanField(std::string_view text, std::size_t& at, InField inField) {
    const std::size_t start = at;
    while (at < text.size() && at - start < kLongestDirField && inField(text[at])) ++at;
    return text.substr(start, at - start);
}

// C strings end at the first NUL: that is where libfontenc's strcasecmp and fopen stop.
std::string_view upToNul(std::string_view field) { return field.substr(0, field.find('\0')); }

std::string folderPartOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

}  // namespace

// "%d\n", then "%1023s %1023[^\n]\n" pairs until one does not fit: a name, white space (new
// lines too), and the rest of the line as the file name, trailing blanks and all.
std::vector<EncodingsDirEntry> readEncodingsDir(const std::string& path, std::vector<LoadNote>& notes) {
    std::vector<EncodingsDirEntry> entries;
    const std::optional<std::string> text = readWholeFile(path, kLongestEncodingsDir, notes);
    if (!text) return entries;
    std::size_t at = 0;
    if (!scanDecimal(*text, at)) return entries;
    const std::string folder = folderPartOf(path);
    for (;;) {
        skipScanSpace(*text, at);
        const std::string_view name = scanField(*text, at, [](char c) { return !isScanSpace(c); });
        if (name.empty()) break;
        skipScanSpace(*text, at);
        if (at >= text->size()) break;  // "%[^\n]" needs a character; white space was skipped
        const std::string_view file = upToNul(scanField(*text, at, [](char c) { return c != '\n'; }));
        // A relative name longer than libfontenc's buffer makes it give up on the entry.
        std::string joined = !file.empty() && file.front() == '/'         ? std::string(file.substr(0, kLongestPath))
                             : folder.size() + file.size() > kLongestPath ? std::string()
                                                                          : folder + std::string(file);
        entries.push_back({std::string(upToNul(name)), std::move(joined)});
    }
    return entries;
}

const EncodingsDirEntry* findEncodingsDirEntry(const std::vector<EncodingsDirEntry>& entries, std::string_view name) {
    for (const EncodingsDirEntry& e : entries)
        if (equalsIgnoringCase(e.name, name)) return &e;
    return nullptr;
}

namespace {

/***** Encoding files: the bytes *****/

// The inflated bytes of a gzip file (or the bytes of a plain one, which zlib passes
// through), one at a time as libfontenc's gzgetc gives them: -1 at the end. A stream that
// turns out corrupt ends there, as it does for libfontenc; a read error or a stream longer
// than the limit ends it too, and is kept for the caller.
//
// The bytes are taken from zlib's own output buffer as its gzgetc macro takes them (the
// public part of a gzFile: have, next, pos), but all that is there at once: the same bytes
// in the same order, and the same fetches, without a call a byte.
class InflatedBytes {
    static constexpr bool isKeywordByte(unsigned char c) { return c > ' ' && c <= '~' && c != '#'; }

public:
    InflatedBytes(gzFile file, std::size_t limit) : file_(file), left_(limit) {}

    int next() { return at_ < end_ ? *at_++ : refill(); }

    // Passes over the bytes up to the next '\n' or NUL, and it, as a loop of next() until
    // one of them would; that byte, or -1 at the end.
    int skipPastNewline() {
        for (;;) {
            const auto left = static_cast<std::size_t>(end_ - at_);
            const auto* newline = static_cast<const unsigned char*>(std::memchr(at_, '\n', left));
            const std::size_t line = newline != nullptr ? static_cast<std::size_t>(newline - at_) : left;
            if (const void* nul = std::memchr(at_, '\0', line)) {
                at_ = static_cast<const unsigned char*>(nul) + 1;
                return 0;
            }
            if (newline != nullptr) {
                at_ = newline + 1;
                return '\n';
            }
            at_ = end_;
            const int c = refill();
            if (c <= 0 || c == '\n') return c;
        }
    }

    // Appends to word the bytes that follow while they are printable and no '#', until word
    // holds max: as a loop of next() would. The byte that ended it, or word's last byte
    // when it reached max.
    int appendKeywordBytes(std::string& word, std::size_t max) {
        for (;;) {
            if (word.size() >= max) return static_cast<unsigned char>(word.back());
            const unsigned char* stop = at_ + std::min(static_cast<std::size_t>(end_ - at_), max - word.size());
            const unsigned char* p = at_;
            while (p < stop && isKeywordByte(*p)) ++p;
            word.append(reinterpret_cast<const char*>(at_), static_cast<std::size_t>(p - at_));
            at_ = p;
            if (p < stop) return *at_++;  // a byte that ends the keyword
            if (word.size() >= max) continue;
            const int c = refill();
            if (c < 0 || !isKeywordByte(static_cast<unsigned char>(c))) return c;
            word += static_cast<char>(c);
        }
    }

    bool tooLong() const { return tooLong_; }
    const Problem& problem() const { return problem_; }

private:
    // The next byte, through zlib's gzgetc, which fetches more; then what its buffer holds
    // after it, within the limit.
    int refill() {
        if (ended_) return -1;
        const int c = gzgetc(file_);
        if (c < 0) {
            end();
            return -1;
        }
        if (left_-- == 0) {
            ended_ = tooLong_ = true;
            return -1;
        }
        const std::size_t taken = std::min<std::size_t>(file_->have, left_);
        at_ = file_->next;
        end_ = at_ + taken;
        file_->next += taken;
        file_->have -= static_cast<unsigned>(taken);
        file_->pos += static_cast<z_off64_t>(taken);
        left_ -= taken;
        return c;
    }

    void end() {
        const int error = errno;
        ended_ = true;
        int status = Z_OK;
        gzerror(file_, &status);
        if (status == Z_ERRNO) problem_ = failure("cannot read", error);
        if (status == Z_MEM_ERROR) problem_ = failure("cannot read", ENOMEM);
    }

    gzFile file_;
    std::size_t left_;
    const unsigned char* at_ = nullptr;  // bytes taken from zlib's buffer, not yet handed out
    const unsigned char* end_ = nullptr;
    bool ended_ = false;
    bool tooLong_ = false;
    Problem problem_;
};

/***** Encoding files: the lines *****/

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

/***** Encoding files: the encoding *****/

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

std::optional<EncodingDefinition> readEncodingFile(const std::string& path, ReadDepth depth,
                                                   std::vector<LoadNote>& notes) {
    if (path.empty()) return std::nullopt;
    std::size_t size = 0;
    Descriptor fd(openRegularFile(path, kLongestEncodingFile, notes, &size));
    if (fd.get() < 0) return std::nullopt;
    errno = 0;
    const gzFile file = gzdopen(fd.get(), "rb");
    if (file == nullptr) {
        noteFailure(notes, path, failure("cannot read", errno != 0 ? errno : ENOMEM));
        return std::nullopt;
    }
    fd.release();  // gzclose closes it
    // Small buffers: a two-byte encoding is read only up to its header, and zlib inflates
    // a whole output buffer (twice this) before the first byte is looked at. 4 KiB is the
    // fastest measured for the system's encodings, against 8 KiB, 2 KiB and 1 KiB; 1 KiB
    // for a file whose header is all that is read in the end, as far as its size tells (the
    // system's 8-bit encodings take at most 4 KiB, 11 KiB uncompressed; its two-byte ones
    // 23 KiB and more). Either way the file reads the same.
    constexpr std::size_t kLargeFile = 16u << 10;
    gzbuffer(file, depth == ReadDepth::SkipWide && size > kLargeFile ? 1024 : 4096);
    InflatedBytes bytes(file, kLongestEncodingFile);
    std::optional<EncodingDefinition> encoding = EncodingParser(bytes, depth).parse();
    gzclose(file);
    if (bytes.problem()) {
        noteFailure(notes, path, bytes.problem());
        return std::nullopt;
    }
    if (bytes.tooLong()) {
        note(notes, path, "longer than " + mebibytes(kLongestEncodingFile) + " uncompressed; not read", false);
        return std::nullopt;
    }
    return encoding;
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

}  // namespace t1xlfd::font
