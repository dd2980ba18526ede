#include "listing.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <new>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "file_descriptor.hpp"
#include "file_names.hpp"

namespace t1xlfd {
namespace {

bool isExcluded(std::string_view name, const std::vector<std::string>& excludedSuffixes) {
    return std::any_of(excludedSuffixes.begin(), excludedSuffixes.end(),
                       [&](const std::string& suffix) { return endsWithIgnoringCase(name, suffix); });
}

// Folders, FIFOs, devices and sockets are never fonts; links and unknown types may lead to one.
bool mayBeFont(unsigned char type) { return type == DT_REG || type == DT_LNK || type == DT_UNKNOWN; }

struct Signature {
    std::string_view magic;
    FontFormat format;
};

constexpr Signature kSignatures[] = {
    {std::string_view("\0\1\0\0", 4), FontFormat::Outline},  // TrueType
    {"true", FontFormat::Outline},                           // TrueType, Apple's tag
    {"OTTO", FontFormat::Outline},                           // OpenType with CFF outlines
    {"ttcf", FontFormat::Outline},                           // TrueType collection
    {"\1fcp", FontFormat::Bitmap},                           // PCF
    {"STARTFONT", FontFormat::Bitmap},                       // BDF
};

constexpr std::string_view kGzipMagic = "\x1f\x8b";
constexpr std::string_view kSnfSuffixes[] = {".snf", ".snf.gz"};

// Enough of a gzip stream to hold its header and the first bytes of what it holds.
constexpr std::size_t kStartBytes = 512;
constexpr std::size_t kLongestMagic = 9;

bool startsWith(std::span<const unsigned char> bytes, std::string_view magic) {
    return bytes.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin(),
                      [](char m, unsigned char b) { return static_cast<unsigned char>(m) == b; });
}

// SNF files start with their format version, 4, in the byte order of the server that wrote them.
bool isSnf(std::string_view name, std::span<const unsigned char> start) {
    const bool named = std::any_of(std::begin(kSnfSuffixes), std::end(kSnfSuffixes),
                                   [&](std::string_view suffix) { return endsWithIgnoringCase(name, suffix); });
    return named &&
           (startsWith(start, std::string_view("\0\0\0\4", 4)) || startsWith(start, std::string_view("\4\0\0\0", 4)));
}

// The first bytes of a gzip stream, as far as start holds them; empty when it cannot tell.
std::vector<unsigned char> gunzipStart(std::span<const unsigned char> start) {
    std::vector<unsigned char> out(kLongestMagic);
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return {};
    stream.next_in = const_cast<unsigned char*>(start.data());  // zlib's API is not const; it only reads
    stream.avail_in = static_cast<uInt>(start.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    inflate(&stream, Z_SYNC_FLUSH);
    out.resize(out.size() - stream.avail_out);
    inflateEnd(&stream);
    return out;
}

FontFormat formatBySignature(std::span<const unsigned char> start) {
    for (const Signature& signature : kSignatures) {
        if (startsWith(start, signature.magic)) return signature.format;
    }
    return FontFormat::Other;
}

// A copy of the name, a NUL after it.
std::string_view keepName(TextStore& names, const char* name) {
    const std::size_t size = std::strlen(name);
    char* kept = names.room(size + 1);
    std::memcpy(kept, name, size + 1);
    return {kept, size};
}

// The first bytes of the file NAME of the folder, when it is a regular file; empty otherwise.
std::vector<unsigned char> startOfFile(int dirFd, const ListedFile& file) {
    struct stat info {};
    if (!file.regular && (::fstatat(dirFd, file.path(), &info, 0) != 0 || !S_ISREG(info.st_mode))) return {};
    // O_NONBLOCK: should it have turned into a FIFO since, opening it must not wait.
    FileDescriptor fd(::openat(dirFd, file.path(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return {};
    std::vector<unsigned char> start(kStartBytes);
    ssize_t n = -1;
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)) {
        do n = ::pread(fd.get(), start.data(), start.size(), 0);
        while (n < 0 && errno == EINTR);
    }
    fd.reset();
    start.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return start;
}

}  // namespace

FontFormat fontFormatOf(std::string_view name, std::span<const unsigned char> start) {
    if (isSnf(name, start)) return FontFormat::Bitmap;
    if (!startsWith(start, kGzipMagic)) return formatBySignature(start);
    // The X server reads gzip-compressed bitmap fonts only; a compressed outline font is none.
    const std::vector<unsigned char> inside = gunzipStart(start);
    if (isSnf(name, inside) || formatBySignature(inside) == FontFormat::Bitmap) return FontFormat::Bitmap;
    return FontFormat::Other;
}

std::vector<OtherFont> otherFontsAmong(int dirFd, const std::vector<ListedFile>& files) {
    std::vector<OtherFont> fonts;
    for (const ListedFile& file : files) {
        const FontFormat format = fontFormatOf(file.name, startOfFile(dirFd, file));
        if (format != FontFormat::Other) fonts.push_back({file.name, format});
    }
    std::sort(fonts.begin(), fonts.end());
    return fonts;
}

Problem listFolder(int dirFd, const std::vector<std::string>& excludedSuffixes, Listing& listing) {
    FileDescriptor listFd(::dup(dirFd));
    DIR* dir = listFd ? ::fdopendir(listFd.get()) : nullptr;
    if (dir == nullptr) return failure("cannot read the folder", errno);
    listFd.release();  // the listing's now, closed with it
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (isExcluded(entry->d_name, excludedSuffixes)) {
            if (hasType1Suffix(entry->d_name)) ++listing.excludedFonts;
            continue;
        }
        if (hasType1Suffix(entry->d_name)) {
            listing.fonts.push_back({keepName(listing.names, entry->d_name), entry->d_type == DT_REG});
        } else if (hasT1Suffix(entry->d_name)) {
            ++listing.t1Files;
        } else if (mayBeFont(entry->d_type)) {
            listing.others.push_back({keepName(listing.names, entry->d_name), entry->d_type == DT_REG});
        }
    }
    const int error = errno;
    ::closedir(dir);
    std::sort(listing.fonts.begin(), listing.fonts.end());
    listing.fonts.shrink_to_fit();  // kept for the whole run, by every process of it
    return error == 0 ? Problem{} : failure("cannot read the folder", error);
}

namespace {

bool mayBeFolder(const dirent& entry) {
    const std::string_view name = entry.d_name;
    if (name == "." || name == "..") return false;
    return entry.d_type == DT_DIR || entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN;
}

// A folder as the kernel knows it, whatever path led to it.
struct FolderId {
    dev_t device;
    ino_t inode;
    auto operator<=>(const FolderId&) const = default;
};

bool folderIdOf(int fd, FolderId& id) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// What the whole search may still spend: folders opened and entries read.
struct SearchBudget {
    int folders = kFontSearchFolders;
    long entries = kFontSearchEntries;
};

bool holdsType1FileItself(const dirent& entry) {
    return entry.d_type != DT_DIR && (hasType1Suffix(entry.d_name) || hasT1Suffix(entry.d_name));
}

// Whether the folder `top` of dirFd holds a font file of the X server's Type 1 names (or
// .t1, which need renaming), itself or below it: looked through level by level, nearest
// first, down to `depth` levels, opening at most kFontSearchFoldersEach folders and reading
// at most kFontSearchEntriesEach entries. A folder seen before in this search (by device
// and inode: links that lead back up, or many links to one folder), or the folder the
// search starts from (`from`), is not read again. Only as many folders are kept for the
// next level as may still be opened, and the budget is counted down for every folder
// opened and every entry read.
bool holdsType1Files(int dirFd, const std::string& top, const FolderId& from, int depth, SearchBudget& budget) {
    std::set<FolderId> seen{from};
    std::vector<std::string> level{top};
    int opened = 0;
    long read = 0;
    for (int down = 0; down < depth && !level.empty(); ++down) {
        std::vector<std::string> next;
        for (std::size_t at = 0; at < level.size(); ++at) {
            if (opened++ >= kFontSearchFoldersEach || budget.folders-- <= 0) return false;
            FileDescriptor fd(::openat(dirFd, level[at].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
            FolderId id{};
            if (!fd || !folderIdOf(fd.get(), id) || !seen.insert(id).second) continue;
            DIR* dir = ::fdopendir(fd.get());
            if (dir == nullptr) continue;
            fd.release();  // the listing's now, closed with it
            // The folders this search may still open after those left on this level.
            const std::size_t room = static_cast<std::size_t>(std::max(
                0L, static_cast<long>(kFontSearchFoldersEach - opened) - static_cast<long>(level.size() - at - 1)));
            bool found = false;
            bool spent = false;
            while (const dirent* entry = ::readdir(dir)) {
                if (read++ >= kFontSearchEntriesEach || budget.entries-- <= 0) {
                    spent = true;
                    break;
                }
                if (holdsType1FileItself(*entry)) {
                    found = true;
                    break;
                }
                if (mayBeFolder(*entry) && next.size() < room) next.push_back(level[at] + "/" + entry->d_name);
            }
            ::closedir(dir);
            if (found) return true;
            if (spent) return false;
        }
        level = std::move(next);
    }
    return false;
}

// The names in the folder open as dirFd that may be folders, sorted bytewise; entries read
// are counted down in the budget.
std::vector<std::string> subfolderNames(int dirFd, SearchBudget& budget) {
    std::vector<std::string> subfolders;
    FileDescriptor fd(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));  // a listing of its own
    DIR* dir = fd ? ::fdopendir(fd.get()) : nullptr;
    if (dir == nullptr) return subfolders;
    fd.release();  // the listing's now, closed with it
    while (const dirent* entry = ::readdir(dir)) {
        if (budget.entries-- <= 0) break;
        if (mayBeFolder(*entry)) subfolders.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(subfolders.begin(), subfolders.end());
    return subfolders;
}

}  // namespace

std::vector<std::string> subfoldersWithFonts(int dirFd) {
    std::vector<std::string> holding;
    // A hint in a message: when memory runs out, it names what it found so far, and the
    // index is written all the same.
    try {
        FolderId here{};
        if (!folderIdOf(dirFd, here)) return holding;
        SearchBudget budget;
        for (const std::string& name : subfolderNames(dirFd, budget)) {
            if (holdsType1Files(dirFd, name, here, kFontSearchDepth, budget)) holding.push_back(name);
        }
    } catch (const std::bad_alloc&) {
    }
    return holding;
}

Problem openAndList(const std::string& dir, const std::vector<std::string>& excludedSuffixes, ListedFolder& folder) {
    folder.fd.reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.fd) return failure("cannot read the folder", errno);
    return listFolder(folder.fd.get(), excludedSuffixes, folder.listing);
}

}  // namespace t1xlfd
