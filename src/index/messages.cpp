/*
 * Turns message text into single lines for descriptor 2 and finds known names close to one that
 * was not recognised. Escaping is done in one place, putEscaped(), which hands its pieces to a
 * callback, so the same code can fill a growing string or a fixed buffer on the stack.
 * nearestNames() ranks by edit distance first and falls back to matching the end of a name;
 * alternatives() words such a list for a message.
 */
#include "messages.hpp"

#include <algorithm>

#include "ascii.hpp"
#include "output.hpp"

namespace t1xlfd {

namespace {

// Hands text to put(std::string_view) a piece at a time, every control byte and the
// backslash written as an escape.
template <class Put>
void putEscaped(std::string_view text, Put put) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable. The backslash is
        // escaped too, or a name holding a literal \n would look like one holding a newline.
        if (byte >= 0x20 && byte != 0x7F && byte != '\\') {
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
                // Three octal digits in every case, so a digit that follows cannot be read as part
                // of the escape: 0x1B gives \033.
                const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                                      static_cast<char>('0' + ((byte >> 3) & 7)), static_cast<char>('0' + (byte & 7))};
                put(std::string_view(octal, sizeof octal));
            }
        }
    }
}

// The optimal string alignment distance: insertions, deletions, substitutions and swaps of
// neighbours, ASCII letter case ignored.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i characters of a and the first j of b.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = asciiLower(a[i - 1]) == asciiLower(b[j - 1]);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same ? 0 : 1)});
            // A swap costs one edit on top of what precedes both pairs: "ios" is 1 from "iso",
            // where substitutions alone would make it 2.
            if (i > 1 && j > 1 && asciiLower(a[i - 1]) == asciiLower(b[j - 2]) &&
                asciiLower(a[i - 2]) == asciiLower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The name must be longer than the word, which keeps the index of the '-' in range. "iso8859-15"
// ends in the word "15" but not in "5".
bool endsInWord(std::string_view name, std::string_view word) {
    return name.size() > word.size() && name[name.size() - word.size() - 1] == '-' &&
           equalsIgnoringCase(name.substr(name.size() - word.size()), word);
}

}  // namespace

std::vector<std::string> nearestNames(std::string_view word, const std::vector<std::string>& known) {
    std::vector<std::size_t> distances;
    // The starting value is also the limit: a name as many edits away as the word has letters
    // shares too little with it. A word of one letter gets 0, hence no match by distance.
    std::size_t fewest = std::min(kMostEditsToNear, word.size() == 0 ? 0 : word.size() - 1);
    for (const std::string& name : known) {
        distances.push_back(editDistance(word, name));
        fewest = std::min(fewest, distances.back());
    }
    std::vector<std::string> near;
    for (std::size_t i = 0; i < known.size() && near.size() < kMostNearNames; ++i) {
        if (distances[i] == fewest && fewest > 0) near.push_back(known[i]);
    }
    // Fixed before the loop, which fills near itself; testing near.empty() there would stop at the
    // first match.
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

std::string escapeControlBytes(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    putEscaped(text, [&](std::string_view piece) { escaped += piece; });
    return escaped;
}

// Both parts are escaped, so the only newline is the one that ends the line, even when a file name
// contains one.
std::string messageLine(std::string_view path, std::string_view text) {
    return std::string(kMessagePrefix) + escapeControlBytes(path) + ": " + escapeControlBytes(text) + "\n";
}

void complain(std::string_view path, std::string_view text) {
    const std::string line = messageLine(path, text);
    writeAll(2, line.data(), line.size());
}

// Builds the line on the stack, since allocating a string could fail again here.
void complainOutOfMemory(std::string_view path) noexcept {
    char line[1024];
    std::size_t size = 0;
    const auto put = [&](std::string_view text) {
        // Copies only what still fits, as escaping can make a path up to four times longer.
        const std::size_t n = std::min(text.size(), sizeof line - size);
        text.copy(line + size, n);
        size += n;
    };
    put(kMessagePrefix);
    if (!path.empty()) {
        putEscaped(path.substr(0, 512), put);  // a longer path is cut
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
