// Listing a font folder: the files that may be Type 1 fonts, in the order of the index.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_descriptor.hpp"
#include "problem.hpp"
#include "text_store.hpp"

namespace t1xlfd {

struct ListedFile {
    std::string_view name;  // kept in the listing's names, a NUL after it
    bool regular;           // the listing says so; links and unknown types are looked at when read

    const char* path() const { return name.data(); }  // NUL-terminated, relative to the folder
    bool operator<(const ListedFile& other) const { return name < other.name; }
};

// The names are kept back to back, not a string each: a folder of 100,000 fonts is listed
// in some 4.5 MiB rather than 7, kept by every process of the run.
struct Listing {
    TextStore names;
    std::vector<ListedFile> fonts;   // by suffix, sorted bytewise
    int t1Files = 0;                 // named .t1, which the X server does not load
    int excludedFonts = 0;           // named .pfa or .pfb but left out by a suffix of -x
    std::vector<ListedFile> others;  // every other file that may be a font of another format
};

// A font folder open for reading, closed with the object, and its listing.
struct ListedFolder {
    ListedFolder() = default;
    ListedFolder(const ListedFolder&) = delete;
    ListedFolder& operator=(const ListedFolder&) = delete;
    FileDescriptor fd;
    Listing listing;
};

// Opens the folder dir and lists it (listFolder); the problem, "cannot read the folder",
// when it cannot be done.
Problem openAndList(const std::string& dir, const std::vector<std::string>& excludedSuffixes, ListedFolder& folder);

// The entries of the folder open as dirFd whose names end in .pfa or .pfb (letter case
// ignored) and in none of excludedSuffixes; the .t1 files are only counted.
Problem listFolder(int dirFd, const std::vector<std::string>& excludedSuffixes, Listing& listing);

// What the first bytes of a file say it is, by magic, as the X server's loaders decide:
// FreeType by the sfnt tag, the bitmap loaders by signature, gzip looked into. SNF has
// no signature but its version, 4, so it counts only under its suffix.
enum class FontFormat { Other, Outline, Bitmap };
FontFormat fontFormatOf(std::string_view name, std::span<const unsigned char> start);

// A font of a format the X server loads besides Type 1, which a Type 1 index does not make:
// Outline (TrueType, OpenType, TrueType collections) or Bitmap (PCF, BDF, SNF, also
// gzip-compressed).
struct OtherFont {
    std::string_view name;  // as listed
    FontFormat format;
    bool operator<(const OtherFont& other) const { return name < other.name; }
};

// The fonts of other formats among files of the folder open as dirFd, sorted bytewise by
// name. Only regular files are opened, without waiting (O_NONBLOCK), and only their first
// bytes are read.
std::vector<OtherFont> otherFontsAmong(int dirFd, const std::vector<ListedFile>& files);

// For a folder without Type 1 fonts, where they may be instead: the names of its subfolders
// (links to folders too) that hold a file named .pfa, .pfb or .t1, themselves or in a
// folder below them, sorted bytewise. The search goes kFontSearchDepth levels down from
// each subfolder, nearest first, opening at most kFontSearchFoldersEach folders and reading
// kFontSearchEntriesEach entries below each, kFontSearchFolders folders and
// kFontSearchEntries entries in all (the folder's own listing included), so that a folder
// above a whole tree costs little and one subfolder cannot spend the search of the others. Below
// each subfolder a folder is read once however many links lead to it, and never the folder
// itself again. The search costs the index nothing: when memory runs out, it names those
// found so far.
inline constexpr int kFontSearchDepth = 5;
inline constexpr int kFontSearchFoldersEach = 200;
inline constexpr int kFontSearchFolders = 5000;
inline constexpr long kFontSearchEntriesEach = 20000;
inline constexpr long kFontSearchEntries = 100000;
std::vector<std::string> subfoldersWithFonts(int dirFd);

}  // namespace t1xlfd
