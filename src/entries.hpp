// From named fonts to the entries of a fonts.scale: one entry per encoding each font covers,
// and a name of its own for every font. Where files would share a name (same XLFD name,
// same encoding), the file whose name sorts first keeps the plain name, and every file of
// that name is also listed with a word of its own in ADD_STYLE, the field after the set
// width: its lower-cased /FontName, or its file name's stem where that is missing or taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "folder.hpp"
#include "naming.hpp"

namespace t1xlfd {

// An XLFD name as t1xlfd gives it (ADD_STYLE empty, iso8859-1), kept as compact text.
struct KeptName {
    std::string xlfd;
    std::size_t addStyleAt = 0;  // offset of the '-' that opens ADD_STYLE

    KeptName() = default;
    explicit KeptName(const XlfdName& name) : xlfd(name.text, name.length), addStyleAt(name.addStyleAt) {}
};

struct NamedFont {
    std::string file;
    KeptName name;
    std::string fontName;                  // the header's /FontName, "" when there is none
    std::vector<std::uint16_t> encodings;  // indices into the run's encoding names, ascending
};

// Text fit for an XLFD field: lower-cased, printable ASCII without '-', '*', '?', ',' or '"'.
std::string asXlfdField(std::string_view text);

// The whole fonts.scale text of fonts (sorted by file name): the number of entries, then one
// line "FILE XLFD" for each, in file order and for each file in the order of encodingNames.
// Names shared by several files are reported in messages (path: dir/FILE). Built in one
// string, without a string per entry.
std::string assembleIndex(const std::vector<NamedFont>& fonts, const std::vector<std::string>& encodingNames,
                          const std::string& dir, std::vector<Message>& messages);

}  // namespace t1xlfd
