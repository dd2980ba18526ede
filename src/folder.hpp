// The fonts.scale index of one folder: the folder is listed, every Type 1 font in it is
// read and named, and what could not be named is reported. No output is written here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "index_file.hpp"
#include "problem.hpp"

namespace t1xlfd {

// Suffixes the X server's Type 1 loader accepts, letter case ignored.
bool hasType1Suffix(std::string_view name);

// ".t1", the suffix of Type 1 fonts that the X server does not load under that name.
bool hasT1Suffix(std::string_view name);

// Why the X server could not use a fonts.scale entry for this file name: the entry's file
// name ends at white space, and longer names do not fit its buffers.
Problem unusableFileName(std::string_view name);

struct Message {
    std::string path;   // the folder joined with the file name, or the folder
    std::string text;
};

struct FolderIndex {
    Problem unreadable;               // the folder itself could not be listed
    std::vector<Entry> entries;       // sorted bytewise by file name
    std::vector<Message> messages;    // one per file left out, and warnings, in file order
};

FolderIndex indexFolder(const std::string& dir);

}  // namespace t1xlfd
