// The fonts.scale index of one folder: the folder is listed, every Type 1 font in it is read
// whole, named from its header and checked against the X server's encodings, and what could
// not be named is reported. No output is written here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "entries.hpp"
#include "messages.hpp"
#include "problem.hpp"

namespace t1xlfd {

// Suffixes the X server's Type 1 loader accepts, letter case ignored.
bool hasType1Suffix(std::string_view name);

// ".t1", the suffix of Type 1 fonts that the X server does not load under that name.
bool hasT1Suffix(std::string_view name);

// Why the X server could not use a fonts.scale entry for this file name: the entry's file
// name ends at white space, and longer names do not fit its buffers.
Problem unusableFileName(std::string_view name);

// DIR/NAME, without doubling a slash.
std::string joinPath(const std::string& dir, const std::string& name);

struct IndexOptions {
    std::vector<std::string> excludedSuffixes;  // files ending so are not looked at (case ignored)
    bool unicode = true;                        // list iso10646-1
    std::vector<std::string> addedEncodings;    // looked up by name as the X server does
    std::vector<std::string> onlyEncodings;     // when not empty, list only these
    unsigned readers = 0;                       // processes that read fonts; 0: one per processor
};

struct FolderIndex {
    Problem unreadable;             // the folder itself could not be listed
    IndexEntries entries;           // the fonts.scale: entries in file order (bytewise), then encoding order
    std::vector<Message> messages;  // files left out, warnings: in file order
};

// The processes that read fonts when `asked` are asked for (0: one per processor), and of
// those the ones worth starting for `fonts` fonts: this one and readerCount() - 1 workers,
// at least 16 fonts for each.
unsigned readersAsked(unsigned asked);
unsigned readerCount(unsigned asked, std::size_t fonts);

// The same index whatever the number of readers.
FolderIndex indexFolder(const std::string& dir, const IndexOptions& options);

}  // namespace t1xlfd
