/*
 * Turns font files into index text and puts that text on disk. Names are first screened by suffix,
 * white space and length; a font is then opened relative to its folder's descriptor, confirmed to
 * be a regular file and read for its name. Entries built from such names are formatted as lines or
 * grouped by equal names, and the finished text goes through a temporary file before it takes the
 * target's place. The functions keep no state between calls and report failures as text, so errno
 * has to be read before another system call can change it.
 */
#include "scale.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output.hpp"

namespace t1xlfd {
namespace {

constexpr std::size_t kLongestFileName = 1023;

// Only the name is folded to lower case, so the suffix must be given in lower case: "A.PFB"
// matches ".pfb". A name that is nothing but the suffix is refused, since something must precede
// it.
bool endsWithIgnoringCase(std::string_view name, std::string_view suffix) {
    if (name.size() <= suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
    });
}

// The range from '\t' to '\r' is codes 9 to 13, which takes in newline, vertical tab and form
// feed, whatever the locale.
bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string describe(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// Makes a finished rename durable. Not every file system can sync a folder; that is no
// reason to call the new index lost.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The mask can only be read by setting it, so it is zeroed and put back at once. A mask of 022
// gives mode 0644.
mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool isType1FileName(std::string_view name) {
    return endsWithIgnoringCase(name, ".pfa") || endsWithIgnoringCase(name, ".pfb");
}

bool isT1FileName(std::string_view name) { return endsWithIgnoringCase(name, ".t1"); }

const char* unusableFileNameReason(std::string_view name) {
    if (std::any_of(name.begin(), name.end(), isWhiteSpace)) {
        return "file name holds white space, which a fonts.scale entry cannot carry";
    }
    if (name.size() > kLongestFileName) return "file name is 1024 bytes or longer";
    return nullptr;
}

bool nameFontOnDescriptor(int fd, XlfdName& out, int& readError) {
    // Headers are a few kilobytes; the rest of the font is never read.
    unsigned char buffer[16 * 1024];
    ByteSource in = fileSource(fd, buffer, sizeof buffer);
    const bool named = nameFont(in, out);
    readError = in.readError;
    return named;
}

namespace {

// Why NAME cannot be read as a font without opening it, or "" when it is a regular file.
std::string whyNotRegular(int dirFd, const char* name) {
    struct stat info {};
    if (::fstatat(dirFd, name, &info, 0) != 0) {
        // Kept before the second fstatat, which may overwrite errno. The first call follows links;
        // if it finds nothing but the unfollowed name exists, the link's target is what is
        // missing.
        const int error = errno;
        struct stat link {};
        const bool dangling = error == ENOENT && ::fstatat(dirFd, name, &link, AT_SYMLINK_NOFOLLOW) == 0;
        return dangling ? "dangling symbolic link" : describe("cannot examine", error);
    }
    return S_ISREG(info.st_mode) ? "" : "not a regular file";
}

}  // namespace

FontFile nameFontFile(int dirFd, const char* name, bool listedRegular) {
    FontFile result;
    // A file the listing calls regular is checked after opening only: that check also
    // catches a file replaced since.
    if (!listedRegular) {
        result.problem = whyNotRegular(dirFd, name);
        if (!result.problem.empty()) return result;
    }
    // O_NONBLOCK: should the file have turned into a FIFO since, opening it must not wait.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        result.problem = describe("cannot open", errno);
        return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        result.problem = "not a regular file";
        return result;
    }
    int readError = 0;
    result.named = nameFontOnDescriptor(fd, result.name, readError);
    ::close(fd);
    // A read error outranks the result of the parse: even a name that was found is disowned, and
    // the error is told instead of a missing "eexec".
    if (readError != 0) {
        result.named = false;
        result.problem = describe("cannot read", readError);
    } else if (!result.named) {
        result.problem = "no font name: the header ends before \"eexec\"";
    }
    return result;
}

std::string formatIndex(const std::vector<Entry>& entries) {
    std::string text = std::to_string(entries.size()) + "\n";
    for (const Entry& entry : entries) {
        text += entry.file;
        text += ' ';
        text += entry.xlfd;
        text += '\n';
    }
    return text;
}

std::vector<std::vector<std::size_t>> sharedNames(const std::vector<Entry>& entries) {
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorting indices leaves the entries in place, and stability keeps equal names in file order.
    // Names B, A, B, A give the order 1, 3, 0, 2, hence the groups {1, 3} and {0, 2}.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return entries[a].xlfd < entries[b].xlfd; });
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        while (j < order.size() && entries[order[j]].xlfd == entries[order[i]].xlfd) ++j;
        // The run of equal names is i up to but not including j; a run of one is a name nobody
        // shares.
        if (j - i > 1) groups.emplace_back(order.begin() + static_cast<long>(i), order.begin() + static_cast<long>(j));
        i = j;
    }
    // Groups came out in name order; comparing their first indices puts them in file order, here
    // {0, 2} before {1, 3}.
    std::sort(groups.begin(), groups.end());
    return groups;
}

std::string replaceFileAtomically(const std::string& path, const std::string& text) {
    // Renaming over a device, a FIFO or a folder would replace it; "-o -" is for streams.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        return "not a regular file";
    }
    // The temporary file must be in the target's own folder, because rename cannot cross file
    // systems. "a/fonts.scale" gives "a/.fonts.scale.XXXXXX", whose last six characters mkostemp
    // fills in.
    std::string temporary = folderOf(path) + "/." + baseNameOf(path) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return describe("cannot create a temporary file", errno);

    std::string problem;
    // mkostemp creates the file with mode 0600, which would leave the index unreadable to other
    // users. The first step to fail skips the rest, and the sync comes before the rename so that
    // the new name never stands for data still unwritten.
    if (::fchmod(fd, newFileMode()) != 0) {
        problem = describe("cannot set the file mode", errno);
    } else if (!writeAll(fd, text.data(), text.size())) {
        problem = describe("cannot write", errno);
    } else if (::fsync(fd) != 0) {
        problem = describe("cannot sync", errno);
    }
    // Closing may be what reveals a failed write, so it counts as one, but an earlier reason is
    // kept.
    if (::close(fd) != 0 && problem.empty()) problem = describe("cannot write", errno);
    if (problem.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) {
        problem = describe("cannot replace", errno);
    }
    if (!problem.empty()) {
        ::unlink(temporary.c_str());
        return problem;
    }
    syncFolder(folderOf(path));
    return {};
}

}  // namespace t1xlfd
