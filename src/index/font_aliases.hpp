// A folder's fonts.alias, read as the X server reads it, for --check: an alias whose target
// the index does not hold leads nowhere, and a wildcard a client asks for can fail on it.
// The program only ever reads a fonts.alias: it never writes one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "index_check.hpp"
#include "problem.hpp"

namespace t1xlfd {

// A fonts.alias is a few hundred lines (Debian's Type 1 folder: some 70 KiB); one longer than
// this is not read.
inline constexpr std::size_t kLongestAliasFile = 4u << 20;
// The X server refuses an alias or a target of this many bytes or more, and with it the file.
inline constexpr std::size_t kLongestAliasName = 1024;

struct FontAlias {
    std::string name;    // lower-cased (ISO 8859-1), as the server keeps it
    std::string target;  // lower-cased too: an XLFD name or a pattern
    std::size_t line = 0;
};

// The aliases of a fonts.alias text. Its grammar is the X server's (libXfont's fonts.alias
// reader): white space (spaces, tabs) between the words, a line end (\n or \r) after each
// pair; "..." around a word with white space in it; a backslash takes the next byte as it
// is; a '!' where a word would begin starts a comment up to the line end. A word alone on
// its line is refused, as is a word of kLongestAliasName bytes or more: the server then
// refuses the whole file, and with it the folder (its fonts.dir is not served either);
// `refused` says why and refusedAt where. The line FILE_NAMES_ALIASES (file names as
// aliases) has no target and is skipped.
struct FontAliases {
    std::vector<FontAlias> aliases;
    const char* refused = nullptr;
    std::size_t refusedAt = 0;  // the line
};
FontAliases readFontAliases(std::string_view text);

// The text of the fonts.alias at path, "" for none there: looked at first without being
// opened (O_PATH), then opened through that very descriptor only if it is a regular file,
// of at most kLongestAliasFile bytes.
Problem readFontAliasFile(const std::string& path, std::string& text, bool& present);

// Whether the X server would find a font for the target among the index's names (lower-cased
// XLFD names): the name itself; a pattern of '*' and '?' that matches one; an XLFD name whose
// sizes and resolutions a scalable name (0 in those fields) serves; or another alias, of
// aliases, that leads to one (at most 20 aliases deep, as the server follows them).
class HeldNames {
public:
    explicit HeldNames(std::vector<std::string> names);
    bool holds(std::string_view target, const std::vector<FontAlias>& aliases) const;

private:
    bool holdsName(std::string_view target) const;
    std::vector<std::string> names_;  // sorted
};

// The lower-cased names of an index's lines, as the server reads fonts.dir: after the count
// line, each line's first word is the file, the rest of it, after white space, the name.
std::vector<std::string> indexNames(const IndexLines& index);

// --check's part for the folder's fonts.alias at path: each alias whose target the index does
// not hold, and a file the server refuses, are written to sink after header, as lines "\ ..."
// (escaped as messages are); differs when there is any.
CheckOutcome checkFontAliases(const std::string& path, const IndexLines& index, std::string_view header,
                              const TextSink& sink);

}  // namespace t1xlfd
