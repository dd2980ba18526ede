// encodings.dir files, read as libfontenc reads them (with fscanf), from regular files only
// and within a bound. See docs/encodings.md for the format and its quirks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "regular_file.hpp"

namespace t1xlfd::font {

// Far above any real file: the system's encodings.dir files are a few KiB.
inline constexpr std::size_t kLongestEncodingsDir = std::size_t(1) << 20;

struct EncodingsDirEntry {
    std::string name;  // as listed; compared with letter case ignored
    std::string file;  // as libfontenc opens it: relative names joined to the file's folder
};

// The entries of an encodings.dir in file order, as libfontenc's fscanf reads them; none
// when the file does not exist or is refused.
std::vector<EncodingsDirEntry> readEncodingsDir(const std::string& path, std::vector<LoadNote>& notes);

// The first entry listed under name, letter case ignored (the only one libfontenc tries).
const EncodingsDirEntry* findEncodingsDirEntry(const std::vector<EncodingsDirEntry>& entries, std::string_view name);

}  // namespace t1xlfd::font
