// Listing a font folder: the files that may be Type 1 fonts, in the order of the index.
#pragma once

#include <string>
#include <vector>

#include "problem.hpp"

namespace t1xlfd {

struct ListedFile {
    std::string name;
    bool regular;  // the listing says so; links and unknown types are looked at when read

    bool operator<(const ListedFile& other) const { return name < other.name; }
};

struct Listing {
    std::vector<ListedFile> fonts;  // by suffix, sorted bytewise
    int t1Files = 0;                // named .t1, which the X server does not load
};

// The entries of the folder open as dirFd whose names end in .pfa or .pfb (letter case
// ignored) and in none of excludedSuffixes; the .t1 files are only counted.
Problem listFolder(int dirFd, const std::vector<std::string>& excludedSuffixes, Listing& listing);

}  // namespace t1xlfd
