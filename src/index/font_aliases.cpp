#include "font_aliases.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_descriptor.hpp"
#include "messages.hpp"
#include "read_to_end.hpp"

namespace t1xlfd {
namespace {

// ISO 8859-1 lower case, as the server folds alias names and font names: A-Z and the
// capitals of 0xC0-0xDE but the multiplication sign 0xD7.
char lowered(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7)) {
        return static_cast<char>(byte + 0x20);
    }
    return c;
}

std::string loweredText(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), lowered);
    return result;
}

// What a byte of fonts.alias is to the server's reader.
enum class ByteClass : std::uint8_t { Quote, White, Normal, End, LineEnd, Bang };

enum class Token : std::uint8_t { Word, LineEnd, Done };

// The words of a fonts.alias, one at a time, as the server splits them.
class AliasWords {
public:
    explicit AliasWords(std::string_view text) : text_(text) {}

    // The next token; the word in word().
    Token next() {
        enum class State : std::uint8_t { Begin, Word, Quoted, Comment };
        State state = State::Begin;
        word_.clear();
        for (;;) {
            const std::size_t before = at_;
            const auto [c, kind] = nextByte();
            switch (kind) {
                case ByteClass::Quote:
                    if (state == State::Begin || state == State::Word) {
                        state = State::Quoted;
                    } else if (state == State::Quoted) {
                        state = State::Word;
                    }
                    break;
                case ByteClass::White:
                    if (state == State::Word) return Token::Word;
                    if (state == State::Quoted) word_ += c;
                    break;
                case ByteClass::Normal:
                    if (state == State::Comment) break;
                    if (state == State::Begin) state = State::Word;
                    word_ += c;
                    break;
                case ByteClass::End:
                case ByteClass::LineEnd:
                    if (state == State::Begin || state == State::Comment) {
                        if (kind == ByteClass::LineEnd) ++line_;
                        return kind == ByteClass::End ? Token::Done : Token::LineEnd;
                    }
                    at_ = before;  // the line end ends the word and comes next
                    return Token::Word;
                case ByteClass::Bang:
                    if (state == State::Begin) {
                        state = State::Comment;
                    } else if (state != State::Comment) {
                        word_ += c;
                    }
                    break;
            }
        }
    }
    const std::string& word() const { return word_; }
    std::size_t line() const { return line_; }

private:
    struct Byte {
        char c;
        ByteClass kind;
    };
    // A backslash makes the byte after it a plain one, whatever it is.
    Byte nextByte() {
        if (at_ >= text_.size()) return {'\0', ByteClass::End};
        const char c = text_[at_++];
        switch (c) {
            case '\\':
                if (at_ >= text_.size()) return {'\0', ByteClass::End};
                return {text_[at_++], ByteClass::Normal};
            case '"':
                return {c, ByteClass::Quote};
            case ' ':
            case '\t':
                return {c, ByteClass::White};
            case '\r':
            case '\n':
                return {c, ByteClass::LineEnd};
            case '!':
                return {c, ByteClass::Bang};
            default:
                return {c, ByteClass::Normal};
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    std::string word_;
};

constexpr std::string_view kFileNameAliases = "FILE_NAMES_ALIASES";

// Whether name matches pattern, '*' standing for any bytes and '?' for any one byte.
bool matchesPattern(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0;
    std::size_t starAt = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            starName = n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

constexpr std::size_t kXlfdFields = 14;
using XlfdFields = std::array<std::string_view, kXlfdFields>;

// The 14 fields of an XLFD name: false where name is none (it must start with '-' and have
// 14 of them).
bool splitXlfd(std::string_view name, XlfdFields& fields) {
    if (name.empty() || name[0] != '-') return false;
    std::size_t start = 1;
    for (std::size_t i = 0; i < kXlfdFields; ++i) {
        const std::size_t dash = i + 1 < kXlfdFields ? name.find('-', start) : name.size();
        if (dash == std::string_view::npos) return false;
        fields[i] = name.substr(start, dash - start);
        start = dash + 1;
    }
    return name.find('-', fields[kXlfdFields - 1].data() - name.data()) == std::string_view::npos;
}

// The fields a scalable name holds as 0 and the server fills from what is asked:
// PIXEL_SIZE, POINT_SIZE, RESOLUTION_X, RESOLUTION_Y and AVERAGE_WIDTH.
constexpr std::array<bool, kXlfdFields> kScaledField = {false, false, false, false, false, false, true,
                                                        true,  true,  true,  false, true,  false, false};

bool scalableServes(const XlfdFields& asked, const XlfdFields& name) {
    for (std::size_t i = 0; i < kXlfdFields; ++i) {
        if (kScaledField[i] && name[i] == "0") continue;
        if (!matchesPattern(asked[i], name[i])) return false;
    }
    return true;
}

bool hasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

std::string aliasLine(const FontAlias& alias) {
    return "\\ line " + std::to_string(alias.line) + ": the alias " + escapeControlBytes(alias.name) + " leads to " +
           escapeControlBytes(alias.target) + ", which the index does not hold\n";
}

}  // namespace

FontAliases readFontAliases(std::string_view text) {
    FontAliases result;
    AliasWords words(text);
    const auto refuse = [&](const char* why, std::size_t line) {
        result.refused = why;
        result.refusedAt = line;
        return result;
    };
    for (;;) {
        const Token token = words.next();
        if (token == Token::Done) return result;
        if (token == Token::LineEnd) continue;
        const std::size_t line = words.line();
        if (words.word().size() >= kLongestAliasName) return refuse("an alias name of 1024 bytes or more", line);
        std::string name = words.word();
        switch (words.next()) {
            case Token::LineEnd:
                if (name != kFileNameAliases) return refuse("an alias without a target", line);
                continue;
            case Token::Done:
                return refuse("an alias without a target", line);
            case Token::Word:
                break;
        }
        if (words.word().size() >= kLongestAliasName) return refuse("a target of 1024 bytes or more", words.line());
        result.aliases.push_back({loweredText(name), loweredText(words.word()), line});
    }
}
static_assert(statesNumber("an alias name of 1024 bytes or more", kLongestAliasName, " bytes"));

Problem readFontAliasFile(const std::string& path, std::string& text, bool& present) {
    present = false;
    FileDescriptor looked(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!looked) return errno == ENOENT ? Problem{} : failure("cannot open", errno);
    struct stat info {};
    if (::fstat(looked.get(), &info) != 0) return failure("cannot open", errno);
    if (!S_ISREG(info.st_mode)) return failure("not a regular file; not checked");
    if (static_cast<std::uint64_t>(info.st_size) > kLongestAliasFile) {
        return failure("longer than 4 MiB, which no fonts.alias is; not checked");
    }
    // Where the look cannot be opened through /proc, the name again, but never through a
    // link: one put there since cannot lead the open onto a device, which may act once opened.
    Reopened file = reopenLooked(looked, AT_FDCWD, path.c_str(), info, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                 Fallback::NameNoLink);
    if (file.swapped) return failure("changed while it was opened; not checked");
    if (!file.fd) return failure("cannot open", errno);
    text.clear();
    if (const Problem problem = readToEnd(file.fd.get(), text, kLongestAliasFile + 1)) return problem;
    if (text.size() > kLongestAliasFile) return failure("longer than 4 MiB, which no fonts.alias is; not checked");
    present = true;
    return {};
}
static_assert(statesNumber("longer than 4 MiB", kLongestAliasFile >> 20, " MiB"));

HeldNames::HeldNames(std::vector<std::string> names) : names_(std::move(names)) {
    std::sort(names_.begin(), names_.end());
}

bool HeldNames::holdsName(std::string_view target) const {
    if (std::binary_search(names_.begin(), names_.end(), target)) return true;
    XlfdFields asked{};
    const bool xlfd = splitXlfd(target, asked);
    if (!xlfd && !hasWildcard(target)) return false;
    XlfdFields fields{};
    for (const std::string& name : names_) {
        if (xlfd ? splitXlfd(name, fields) && scalableServes(asked, fields) : matchesPattern(target, name)) return true;
    }
    return false;
}

bool HeldNames::holds(std::string_view target, const std::vector<FontAlias>& aliases) const {
    constexpr int kMostAliasesDeep = 20;
    std::string_view asked = target;
    for (int depth = 0; depth <= kMostAliasesDeep; ++depth) {
        if (holdsName(asked)) return true;
        const auto alias =
            std::find_if(aliases.begin(), aliases.end(), [&](const FontAlias& other) { return other.name == asked; });
        if (alias == aliases.end()) return false;
        asked = alias->target;
    }
    return false;
}

std::vector<std::string> indexNames(const IndexLines& index) {
    std::vector<std::string> names;
    bool first = true;
    index([&](std::string_view line) {
        if (std::exchange(first, false)) return true;  // the count line
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        const auto white = [](char c) { return c == ' ' || c == '\t'; };
        std::size_t at = 0;
        while (at < line.size() && white(line[at])) ++at;
        while (at < line.size() && !white(line[at])) ++at;
        while (at < line.size() && white(line[at])) ++at;
        if (at < line.size()) names.push_back(loweredText(line.substr(at)));
        return true;
    });
    return names;
}

CheckOutcome checkFontAliases(const std::string& path, const IndexLines& index, std::string_view header,
                              const TextSink& sink) {
    CheckOutcome outcome;
    std::string text;
    bool present = false;
    if ((outcome.unreadable = readFontAliasFile(path, text, present)) || !present) return outcome;
    const FontAliases file = readFontAliases(text);
    std::string found;
    if (file.refused != nullptr) {
        found += "\\ line " + std::to_string(file.refusedAt) + ": " + file.refused +
                 ": the X server refuses this file, and with it every font of the folder\n";
    }
    const HeldNames held(indexNames(index));
    for (const FontAlias& alias : file.aliases) {
        if (!held.holds(alias.target, file.aliases)) found += aliasLine(alias);
    }
    if (found.empty()) return outcome;
    outcome.differs = true;
    found.insert(0, header);
    if (!sink(found)) {
        outcome.sinkFailed = true;
        outcome.sinkError = errno;
    }
    return outcome;
}

}  // namespace t1xlfd
