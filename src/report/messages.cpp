#include "messages.hpp"

#include <algorithm>
#include <cstdlib>

#include "ascii.hpp"
#include "output.hpp"

namespace t1xlfd {

namespace {

// The length of the UTF-8 sequence at text[at] when it is well formed (no overlong form,
// no surrogate, at most U+10FFFF) and stands for a character from U+00A0 on, else 0: the
// C1 controls U+0080-U+009F count as none, since a terminal may act on them in UTF-8 too.
std::size_t printableUtf8At(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(at + i) & 0x3Fu);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return code >= 0xA0 ? length : 0;
}

constexpr bool isC0OrDelete(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }
constexpr bool isC1(unsigned char byte) { return byte >= 0x80 && byte <= 0x9F; }

// Hands text to put(std::string_view) a piece at a time, every control byte and the
// backslash written as an escape. The bytes 0x80-0x9F are the C1 controls of an 8-bit
// terminal (0x9B opens a command, 0x9D sets the window title): each is escaped, but for
// those inside a well-formed UTF-8 character (from U+00A0 on) when the output is UTF-8.
template <class Put>
void putEscaped(std::string_view text, bool utf8Output, Put put) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 && utf8Output) {
            if (const std::size_t length = printableUtf8At(text, at)) {
                put(text.substr(at, length));
                at += length - 1;
                continue;
            }
        }
        if (!isC0OrDelete(byte) && !isC1(byte) && byte != '\\') {
            put(text.substr(at, 1));
            continue;
        }
        switch (c) {
            case '\n':
                put("\\n");
                break;
            case '\r':
                put("\\r");
                break;
            case '\t':
                put("\\t");
                break;
            case '\\':
                put("\\\\");
                break;
            default: {
                const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                                      static_cast<char>('0' + ((byte >> 3) & 7)), static_cast<char>('0' + (byte & 7))};
                put(std::string_view(octal, sizeof octal));
            }
        }
    }
}

// Whether the locale the environment names (LC_ALL, else LC_CTYPE, else LANG, as the C
// library picks the character set) has UTF-8 as its character set: "C.UTF-8",
// "en_US.utf8", "de_DE.UTF-8@euro".
bool environmentIsUtf8() {
    const char* locale = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        locale = std::getenv(variable);
        if (locale != nullptr && *locale != '\0') break;
        locale = nullptr;
    }
    if (locale == nullptr) return false;
    std::string_view codeset = locale;
    const std::size_t dot = codeset.find('.');
    if (dot == std::string_view::npos) return false;
    codeset = codeset.substr(dot + 1);
    codeset = codeset.substr(0, codeset.find('@'));
    return equalsIgnoringCase(codeset, "UTF-8") || equalsIgnoringCase(codeset, "utf8");
}

// The optimal string alignment distance (insertions, deletions, substitutions and swaps of
// neighbours, ASCII letter case ignored) when it is at most cap, else cap + 1. Only the
// cells within cap of the diagonal can hold cap or less: those are worked out, in three
// rows, so a long word costs its length times 2 cap + 1, and nothing for names whose length
// differs from it by more than cap.
std::size_t editDistanceUpTo(std::string_view a, std::string_view b, std::size_t cap) {
    const std::size_t beyond = cap + 1;
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > cap) return beyond;
    const auto same = [&](std::size_t i, std::size_t j) { return asciiLower(a[i]) == asciiLower(b[j]); };
    // Rows i - 2, i - 1 and i of the distances from a's first i letters to b's first j ones;
    // a cell outside the band stays `beyond`.
    std::vector<std::size_t> before(b.size() + 1, beyond), last(b.size() + 1, beyond), row(b.size() + 1, beyond);
    for (std::size_t j = 0; j <= std::min(b.size(), cap); ++j) last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        const std::size_t low = i > cap ? i - cap : 0, high = std::min(b.size(), i + cap);
        if (low > 0) row[low - 1] = beyond;
        std::size_t least = beyond;
        for (std::size_t j = low; j <= high; ++j) {
            std::size_t d =
                j == 0 ? i : std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (same(i - 1, j - 1) ? 0 : 1)});
            if (i > 1 && j > 1 && same(i - 1, j - 2) && same(i - 2, j - 1)) d = std::min(d, before[j - 2] + 1);
            row[j] = std::min(d, beyond);
            least = std::min(least, row[j]);
        }
        if (least == beyond) return beyond;  // every path already costs more
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[b.size()];
}

bool endsInWord(std::string_view name, std::string_view word) {
    return name.size() > word.size() && name[name.size() - word.size() - 1] == '-' &&
           equalsIgnoringCase(name.substr(name.size() - word.size()), word);
}

}  // namespace

std::vector<std::string> nearestNames(std::string_view word, const std::vector<std::string>& known) {
    std::vector<std::size_t> distances;
    const std::size_t most = std::min(kMostEditsToNear, word.size() == 0 ? 0 : word.size() - 1);
    std::size_t fewest = most;
    for (const std::string& name : known) {
        distances.push_back(editDistanceUpTo(word, name, most));
        fewest = std::min(fewest, distances.back());
    }
    std::vector<std::string> near;
    for (std::size_t i = 0; i < known.size() && near.size() < kMostNearNames; ++i) {
        if (distances[i] == fewest && fewest > 0) near.push_back(known[i]);
    }
    const bool noneNear = near.empty();
    for (std::size_t i = 0; noneNear && i < known.size(); ++i) {
        if (endsInWord(known[i], word)) near.push_back(known[i]);
    }
    if (near.size() > kMostNearNames) near.resize(kMostNearNames);
    return near;
}

std::string alternatives(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += i == 0 ? "" : i + 1 == names.size() ? " or " : ", ";
        text += "'" + names[i] + "'";
    }
    return text;
}

bool outputIsUtf8() {
    static const bool utf8 = environmentIsUtf8();  // the environment is read once
    return utf8;
}

std::string escapeControlBytes(std::string_view text, bool utf8Output) {
    std::string escaped;
    escaped.reserve(text.size());
    putEscaped(text, utf8Output, [&](std::string_view piece) { escaped += piece; });
    return escaped;
}

std::string escapeControlBytes(std::string_view text) { return escapeControlBytes(text, outputIsUtf8()); }

std::string messageLine(std::string_view path, std::string_view text) {
    return std::string(kMessagePrefix) + escapeControlBytes(path) + ": " + escapeControlBytes(text) + "\n";
}

void complain(std::string_view path, std::string_view text) {
    const std::string line = messageLine(path, text);
    writeAll(2, line.data(), line.size());
}

void complainOutOfMemory(std::string_view path) noexcept {
    char line[1024];
    std::size_t size = 0;
    const auto put = [&](std::string_view text) {
        const std::size_t n = std::min(text.size(), sizeof line - size);
        text.copy(line + size, n);
        size += n;
    };
    put(kMessagePrefix);
    if (!path.empty()) {
        putEscaped(path.substr(0, 512), outputIsUtf8(), put);  // a longer path is cut
        put(": ");
    }
    put("out of memory\n");
    writeAll(2, line, size);
}

void complain(std::string_view text) {
    const std::string line = std::string(kMessagePrefix) + escapeControlBytes(text) + "\n";
    writeAll(2, line.data(), line.size());
}

}  // namespace t1xlfd
