#include "folder.hpp"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "ascii.hpp"
#include "font_file.hpp"

namespace t1xlfd {
namespace {

constexpr std::size_t kLongestFileName = 1023;

bool endsWithIgnoringCase(std::string_view name, std::string_view suffix) {
    if (name.size() <= suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(),
                      [](char a, char b) { return asciiLower(a) == asciiLower(b); });
}

std::string joinPath(const std::string& dir, const std::string& name) {
    return (!dir.empty() && dir.back() == '/') ? dir + name : dir + "/" + name;
}

struct Listed {
    std::string name;
    bool regular;   // the listing says so; links and unknown types are looked at later

    bool operator<(const Listed& other) const { return name < other.name; }
};

struct Listing {
    std::vector<Listed> fonts;   // sorted bytewise
    int t1Files = 0;
};

// The folder's entries that may be fonts; counts the .t1 files.
Problem listFolder(int dirFd, Listing& listing) {
    const int listFd = ::dup(dirFd);
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (dir == nullptr) {
        const int error = errno;
        if (listFd >= 0) ::close(listFd);
        return failure("cannot read the folder", error);
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (hasType1Suffix(entry->d_name)) {
            listing.fonts.push_back({entry->d_name, entry->d_type == DT_REG});
        } else if (hasT1Suffix(entry->d_name)) {
            ++listing.t1Files;
        }
    }
    const int error = errno;
    ::closedir(dir);
    std::sort(listing.fonts.begin(), listing.fonts.end());
    return error == 0 ? Problem{} : failure("cannot read the folder", error);
}

void warnAboutSharedNames(const std::string& dir, FolderIndex& index) {
    const std::vector<Entry>& entries = index.entries;
    for (const std::vector<std::size_t>& group : sharedNames(entries)) {
        std::string others;
        for (std::size_t k = 1; k < group.size(); ++k) others += (k > 1 ? ", " : "") + entries[group[k]].file;
        index.messages.push_back({joinPath(dir, entries[group[0]].file),
                                  "same XLFD name as " + others + ", so the X server shows only one of them: " +
                                      entries[group[0]].xlfd});
    }
}

}  // namespace

bool hasType1Suffix(std::string_view name) {
    return endsWithIgnoringCase(name, ".pfa") || endsWithIgnoringCase(name, ".pfb");
}

bool hasT1Suffix(std::string_view name) { return endsWithIgnoringCase(name, ".t1"); }

Problem unusableFileName(std::string_view name) {
    if (std::any_of(name.begin(), name.end(), isAsciiWhiteSpace)) {
        return failure("file name holds white space, which a fonts.scale entry cannot carry");
    }
    if (name.size() > kLongestFileName) return failure("file name is 1024 bytes or longer");
    return {};
}

FolderIndex indexFolder(const std::string& dir) {
    FolderIndex index;
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        index.unreadable = failure("cannot read the folder", errno);
        return index;
    }
    Listing listing;
    index.unreadable = listFolder(dirFd, listing);
    if (index.unreadable) {
        ::close(dirFd);
        return index;
    }
    if (listing.t1Files > 0) {
        index.messages.push_back(
            {dir, std::to_string(listing.t1Files) + (listing.t1Files == 1 ? " .t1 file is" : " .t1 files are") +
                      " not listed: the X server loads Type 1 fonts only as .pfa or .pfb"});
    }
    std::vector<unsigned char> bytes;
    for (const Listed& listed : listing.fonts) {
        Problem problem = unusableFileName(listed.name);
        XlfdName name;
        if (!problem) problem = readFontFile(dirFd, listed.name.c_str(), listed.regular, bytes);
        if (!problem) problem = nameFontFile(bytes, name);
        if (problem) {
            index.messages.push_back({joinPath(dir, listed.name), describe(problem)});
            continue;
        }
        index.entries.push_back({listed.name, std::string(name.text, name.length)});
    }
    ::close(dirFd);
    warnAboutSharedNames(dir, index);
    return index;
}

}  // namespace t1xlfd
