/*
 * Scans the font's bytes in place, with no copy: the name handed back is a view into text, so text
 * must outlive it.
 */
#include "font_name.hpp"

#include "field.hpp"

namespace t1xlfd {
namespace {

// PostScript's white space and delimiters, and every byte outside printable ASCII.
constexpr bool endsName(unsigned char c) {
    // The unsigned type matters: bytes from 0x80 up would be negative in a signed char and pass as
    // controls.
    return c <= ' ' || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%' || c >= 0x7F;
}

// Narrower than endsName: a form feed or NUL ends a name but is not skipped before one.
constexpr bool separatesValue(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool fontNameKeyEnds(std::span<const unsigned char> text, std::size_t afterKey) {
    return afterKey >= text.size() || endsName(text[afterKey]);
}

bool fontNameAfterKey(std::span<const unsigned char> text, std::size_t afterKey, std::string_view& name) {
    std::size_t p = afterKey;
    while (p < text.size() && separatesValue(text[p])) ++p;
    // On this path name keeps the caller's old value.
    if (p >= text.size() || text[p] != '/') return false;
    // With "/" at 10 in "/Ab def", start is 11 and the scan stops at 13: length 2.
    const std::size_t start = ++p;
    while (p < text.size() && p - start < static_cast<std::size_t>(kFieldMax) && !endsName(text[p])) ++p;
    name = std::string_view(reinterpret_cast<const char*>(text.data() + start), p - start);
    return true;
}

}  // namespace t1xlfd
