// encodings.dir files, read as libfontenc reads them (with fscanf), from regular files only
// and within a bound. See docs/encodings.md for the format and its quirks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "regular_file.hpp"

namespace t1xlfd {

// Far above any real file: the system's encodings.dir files are a few KiB.
inline constexpr std::size_t kLongestEncodingsDir = std::size_t(1) << 20;

struct EncodingsDirEntry {
    std::string name;  // as listed; compared with letter case ignored
    std::string file;  // as libfontenc opens it: relative names joined to the file's folder
};

// name with its ASCII letters in lower case: the key under which names that differ only in
// the case of their letters (as strcasecmp compares them) are one.
std::string foldedName(std::string_view name);

// The entries of an encodings.dir in file order, with the first entry of each name at hand
// (the only one libfontenc tries): a file may list tens of thousands.
class EncodingsDir {
public:
    void add(EncodingsDirEntry entry);
    // The first entry listed under name, letter case ignored; null when none is.
    const EncodingsDirEntry* find(std::string_view name) const;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const EncodingsDirEntry& operator[](std::size_t i) const { return entries_[i]; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<EncodingsDirEntry> entries_;
    std::unordered_map<std::string, std::size_t> first_;  // by folded name
};

// The entries of an encodings.dir as libfontenc's fscanf reads them; none when the file does
// not exist or is refused.
EncodingsDir readEncodingsDir(const std::string& path, std::vector<LoadNote>& notes);

}  // namespace t1xlfd
