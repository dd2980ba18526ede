#include "index/messages.hpp"

#include <algorithm>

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
                const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                                      static_cast<char>('0' + ((byte >> 3) & 7)), static_cast<char>('0' + (byte & 7))};
                put(std::string_view(octal, sizeof octal));
            }
        }
    }
}

}  // namespace

std::string escapeControlBytes(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    putEscaped(text, [&](std::string_view piece) { escaped += piece; });
    return escaped;
}

std::string messageLine(std::string_view path, std::string_view text) {
    return "t1xlfd-scale: " + escapeControlBytes(path) + ": " + escapeControlBytes(text) + "\n";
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
    put("t1xlfd-scale: ");
    if (!path.empty()) {
        putEscaped(path.substr(0, 512), put);  // a longer path is cut
        put(": ");
    }
    put("out of memory\n");
    writeAll(2, line, size);
}

void complain(std::string_view text) {
    const std::string line = "t1xlfd-scale: " + escapeControlBytes(text) + "\n";
    writeAll(2, line.data(), line.size());
}

}  // namespace t1xlfd
