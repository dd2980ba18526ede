// The fonts.scale index of one folder: the folder is listed, every Type 1 font in it is read
// whole, named from its header and checked against the X server's encodings, and what could
// not be named is reported. No output is written here.
#pragma once

#include <string>
#include <vector>

#include "index/entries.hpp"
#include "index/messages.hpp"
#include "index/run_encodings.hpp"
#include "problem.hpp"

namespace t1xlfd {

struct IndexOptions {
    std::vector<std::string> excludedSuffixes;  // files ending so are not looked at (case ignored)
    EncodingChoice encodings;
    unsigned readers = 0;  // processes that read fonts; 0: one per available processor
};

struct FolderIndex {
    // Why no index can be written for the folder: it cannot be listed, the run had not the
    // memory, or an encoding could not be loaded. unreadablePath names what failed.
    Problem unreadable;
    std::string unreadablePath;
    // An encoding of -a or -c that the X server does not know or cannot serve through a
    // Type 1 font: a mistake of the command line.
    Problem unknownEncoding;
    std::string unknownEncodingName;
    std::vector<std::string> nearUnknownEncoding;  // the known names nearest to it
    IndexEntries entries;           // the fonts.scale: entries in file order (bytewise), then encoding order
    std::vector<Message> messages;  // files left out, warnings: in file order
};

struct ListedFolder;

// What is said of the folder as a whole, before its fonts: how many .t1 files it has, how
// many fonts of other formats the index leaves out; or, for a folder of no fonts at all,
// that it has none, naming the subfolders that have some.
std::vector<Message> folderNotes(const std::string& dir, const ListedFolder& folder);

// The same index whatever the number of readers, and whether any worker could start.
FolderIndex indexFolder(const std::string& dir, const IndexOptions& options);

}  // namespace t1xlfd
