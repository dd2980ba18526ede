/*
 * Reads a folder once, dropping excluded names first, so that an excluded .t1 file is not counted
 * either, and splits the rest by suffix.
 */
#include "index/listing.hpp"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <unistd.h>

#include "index/file_names.hpp"

namespace t1xlfd {
namespace {

bool isExcluded(std::string_view name, const std::vector<std::string>& excludedSuffixes) {
    return std::any_of(excludedSuffixes.begin(), excludedSuffixes.end(),
                       [&](const std::string& suffix) { return endsWithIgnoringCase(name, suffix); });
}

}  // namespace

Problem listFolder(int dirFd, const std::vector<std::string>& excludedSuffixes, Listing& listing) {
    // closedir also closes the descriptor its stream was made from, so a duplicate keeps the
    // caller's dirFd open.
    const int listFd = ::dup(dirFd);
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (dir == nullptr) {
        const int error = errno;
        if (listFd >= 0) ::close(listFd);
        return failure("cannot read the folder", error);
    }
    // readdir returns null both at the end and on failure; errno, zeroed beforehand, tells them
    // apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (isExcluded(entry->d_name, excludedSuffixes)) continue;
        if (hasType1Suffix(entry->d_name)) {
            listing.fonts.push_back({entry->d_name, entry->d_type == DT_REG});
        } else if (hasT1Suffix(entry->d_name)) {
            ++listing.t1Files;
        }
    }
    // Saved before closedir, which may change errno.
    const int error = errno;
    ::closedir(dir);
    // readdir promises no order. After a failed read, listing still holds the names read so far.
    std::sort(listing.fonts.begin(), listing.fonts.end());
    return error == 0 ? Problem{} : failure("cannot read the folder", error);
}

}  // namespace t1xlfd
