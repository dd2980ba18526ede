// A font's /FontName as its cleartext writes it: "/FontName /NimbusRoman-Regular def". The
// name is what follows the key after spaces, tabs and line ends, from a "/" on; it ends at
// white space, a PostScript delimiter or a byte outside printable ASCII, and is cut to a
// field's length (kFieldMax), so that it can stand in an XLFD name.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace t1xlfd {

inline constexpr std::string_view kFontNameKey = "/FontName";

// Whether the key is a whole name: at the end of text, or followed by a byte that ends a
// name ("/FontNameX" is another key). afterKey is the offset past its last byte.
bool fontNameKeyEnds(std::span<const unsigned char> text, std::size_t afterKey);

// The name after the key that ends at afterKey; false when no "/" follows it (a string, a
// procedure), else name holds it, empty for a lone "/".
bool fontNameAfterKey(std::span<const unsigned char> text, std::size_t afterKey, std::string_view& name);

}  // namespace t1xlfd
