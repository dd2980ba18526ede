// Building the fonts.scale index of a folder of Type 1 fonts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "extract.hpp"

namespace t1xlfd {

// Suffixes the X server's Type 1 loader accepts, letter case ignored.
bool isType1FileName(std::string_view name);

// ".t1", the suffix of fonts the X server does not load.
bool isT1FileName(std::string_view name);

// Why the X server could not use a fonts.scale entry for this file name, or nullptr:
// the entry's file name ends at white space, and longer names do not fit its buffers.
const char* unusableFileNameReason(std::string_view name);

struct FontFile {
    bool named = false;
    XlfdName name;
    std::string problem;   // why there is no name: one line of text
};

// Names the font NAME of the folder open as dirFd, reading it only up to "eexec". Anything
// but a regular file (after following links) is passed over without being opened.
// listedRegular: the folder listing already said it is a regular file, not a link.
FontFile nameFontFile(int dirFd, const char* name, bool listedRegular = false);

// Names the font on an open descriptor, as t1xlfd names its standard input.
bool nameFontOnDescriptor(int fd, XlfdName& out, int& readError);

struct Entry {
    std::string file;
    std::string xlfd;
};

// The whole fonts.scale text: the count of entries, then "FILE XLFD" lines in the given order.
std::string formatIndex(const std::vector<Entry>& entries);

// Groups of entries (indices into entries, in file order) that share one XLFD name.
std::vector<std::vector<std::size_t>> sharedNames(const std::vector<Entry>& entries);

// Replaces the file at path with text: a temporary file beside it, synced, then renamed
// over it. On failure the old file is untouched, the temporary file is removed, and the
// result is the reason.
std::string replaceFileAtomically(const std::string& path, const std::string& text);

}  // namespace t1xlfd
