#include "font_file.hpp"

#include "file_descriptor.hpp"
#include "font_name.hpp"
#include "type1_container.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace t1xlfd {
namespace {

constexpr std::size_t kSegmentHeader = kSegmentHeaderSize;
constexpr std::align_val_t kPage{4096};
constexpr std::size_t kRoomStep = 16u << 10;  // FontBytes grows by whole steps

// The messages that restate the limits, held to them.
constexpr const char* kTooLarge = "larger than 64 MiB, which no Type 1 font is";
constexpr const char* kNoEexecInHeader = "no \"eexec\" within the first 4 MiB";
static_assert(statesNumber(kTooLarge, kLargestFont >> 20, " MiB") && kLargestFont % (1u << 20) == 0);
static_assert(statesNumber(kNoEexecInHeader, kLongestHeader >> 20, " MiB") && kLongestHeader % (1u << 20) == 0);

// Why NAME cannot be read as a font without opening it; empty when it is a regular file.
Problem whyNotRegular(int dirFd, const char* name) {
    struct stat info {};
    if (::fstatat(dirFd, name, &info, 0) != 0) {
        const int error = errno;
        struct stat link {};
        const bool dangling = error == ENOENT && ::fstatat(dirFd, name, &link, AT_SYMLINK_NOFOLLOW) == 0;
        return dangling ? failure("dangling symbolic link") : failure("cannot examine", error);
    }
    return S_ISREG(info.st_mode) ? Problem{} : failure("not a regular file");
}

// Reads up to size bytes from the start of fd; the count read, or -1 with errno set.
ssize_t readUpTo(int fd, unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// The size of the font open as fd; a file too large to be a font is refused after a look
// at its first bytes, which tell whether it would have been one.
Problem fontSize(int fd, std::size_t& size) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return failure("not a regular file");
    const auto bytes = static_cast<std::uint64_t>(info.st_size);
    if (bytes > kLargestFont) {
        unsigned char start[kSegmentHeader];
        const ssize_t n = readUpTo(fd, start, sizeof start);
        if (n < 0) return failure("cannot read", errno);
        if (containerOf({start, static_cast<std::size_t>(n)}) == Container::None) {
            return failure("not a Type 1 font: it starts with neither a PFB segment header nor \"%!\"");
        }
        return failure(kTooLarge);
    }
    size = static_cast<std::size_t>(bytes);
    return {};
}

Problem readOpenFont(int fd, FontBytes& bytes) {
    std::size_t size = 0;
    if (const Problem problem = fontSize(fd, size)) return problem;
    const ssize_t n = readUpTo(fd, bytes.makeRoom(size), size);
    if (n < 0) return failure("cannot read", errno);
    bytes.setSize(static_cast<std::size_t>(n));  // less where the file shrank since fstat
    return {};
}

// Opens the file NAME of the folder for reading as a font; -1 with the problem set when it
// is none. A file the listing calls regular is checked after opening only: that check
// also catches a file replaced since.
int openFont(int dirFd, const char* name, bool listedRegular, Problem& problem) {
    if (!listedRegular) {
        if ((problem = whyNotRegular(dirFd, name))) return -1;
    }
    // O_NONBLOCK: should the file have turned into a FIFO since, opening it must not wait.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) problem = failure("cannot open", errno);
    return fd;
}

}  // namespace

FontBytes::~FontBytes() { ::operator delete(data_, kPage); }

unsigned char* FontBytes::makeRoom(std::size_t size) {
    size_ = 0;
    if (size <= capacity_) return data_;
    ::operator delete(data_, kPage);  // first: the old bytes are not wanted
    data_ = nullptr;
    capacity_ = 0;
    const std::size_t capacity = (size + kRoomStep - 1) / kRoomStep * kRoomStep;
    data_ = static_cast<unsigned char*>(::operator new(capacity, kPage));
    capacity_ = capacity;
    return data_;
}

// Opens the font NAME, hands it to take(fd) and closes it again; take's problem, or why it
// could not be opened.
template <class Take>
Problem withOpenFont(int dirFd, const char* name, bool listedRegular, Take take) {
    Problem problem;
    const FileDescriptor fd(openFont(dirFd, name, listedRegular, problem));
    if (!fd) return problem;
    return take(fd.get());
}

Problem readFontFile(int dirFd, const char* name, bool listedRegular, FontBytes& bytes) {
    return withOpenFont(dirFd, name, listedRegular, [&](int fd) { return readOpenFont(fd, bytes); });
}

Problem mapOpenFont(int fd, MappedFont& font) {
    std::size_t size = 0;
    if (const Problem problem = fontSize(fd, size)) return problem;
    if (size == 0) return {};
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) return failure("cannot read", errno);
    font.data_ = static_cast<const unsigned char*>(data);
    font.size_ = size;
    // The pages come at the first touch of each, the kernel mapping the cached pages around
    // the one touched: measured, that costs less than asking for them all first with
    // MADV_POPULATE_READ. (Not MAP_POPULATE, which on a disk that fails to read a page
    // retries for ever.) A page that cannot be read, or a file cut short under the mapping,
    // raises SIGBUS when touched, and a worker dies of it: its parent reads its fonts again.
    return {};
}

MappedFont::~MappedFont() {
    if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
}

Problem mapFontFile(int dirFd, const char* name, bool listedRegular, MappedFont& font) {
    return withOpenFont(dirFd, name, listedRegular, [&](int fd) { return mapOpenFont(fd, font); });
}

Problem nameFontFile(std::span<const unsigned char> bytes, XlfdName& out) {
    switch (containerOf(bytes)) {
        case Container::Pfb: {
            const std::uint64_t length = segmentLength(bytes.data());
            if (length > bytes.size() - kSegmentHeader)
                return failure("the first PFB segment runs past the end of the file");
            ByteSource in = memorySource(bytes.data(), kSegmentHeader + length);
            if (!nameFont(in, out)) return failure("no \"eexec\" in the text of the first PFB segment");
            return {};
        }
        case Container::Pfa: {
            ByteSource in = memorySource(bytes.data(), std::min(bytes.size(), kLongestHeader));
            if (nameFont(in, out)) return {};
            return bytes.size() > kLongestHeader ? failure(kNoEexecInHeader)
                                                 : failure("no \"eexec\": the header ends first");
        }
        case Container::None:
            break;
    }
    return failure("not a Type 1 font: it starts with neither a PFB segment header nor \"%!\"");
}

}  // namespace t1xlfd
