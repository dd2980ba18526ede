/*
 * Formats the program's messages and writes them to standard error, one line each. Paths and texts
 * are escaped before the prefix, separators and final newline are added, so a newline inside a
 * file name cannot split a message.
 */
#include "messages.hpp"

#include "output.hpp"

namespace t1xlfd {

std::string escapeControlBytes(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would compare as negative; as unsigned they
        // pass unchanged, which keeps UTF-8 text readable.
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so that a literal "\n" in a name differs from an
        // escaped newline.
        if (byte >= 0x20 && byte != 0x7F && byte != '\\') {
            escaped += c;
            continue;
        }
        escaped += '\\';
        switch (c) {
            case '\n':
                escaped += 'n';
                break;
            case '\r':
                escaped += 'r';
                break;
            case '\t':
                escaped += 't';
                break;
            case '\\':
                escaped += '\\';
                break;
            default:
                // Three octal digits, always: 0x1B gives 0, 3 and 3, so "\033", and a digit that
                // follows in the text cannot be taken for part of it.
                escaped += static_cast<char>('0' + (byte >> 6));
                escaped += static_cast<char>('0' + ((byte >> 3) & 7));
                escaped += static_cast<char>('0' + (byte & 7));
        }
    }
    return escaped;
}

std::string messageLine(std::string_view path, std::string_view text) {
    return "t1xlfd-scale: " + escapeControlBytes(path) + ": " + escapeControlBytes(text) + "\n";
}

void complain(std::string_view path, std::string_view text) {
    const std::string line = messageLine(path, text);
    writeAll(2, line.data(), line.size());
}

void complain(std::string_view text) {
    const std::string line = "t1xlfd-scale: " + escapeControlBytes(text) + "\n";
    writeAll(2, line.data(), line.size());
}

}  // namespace t1xlfd
