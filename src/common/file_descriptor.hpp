// A file descriptor owned: closed when it goes out of scope, whichever way a function
// leaves. A close whose failure matters (a file written) is made by close().
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace t1xlfd {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // The descriptor, no longer owned: the caller closes it.
    int release() { return std::exchange(fd_, -1); }

    // Closes now; false, with errno set, when closing reports a failure (of a write).
    bool close() { return ::close(release()) == 0; }

    // Closes the one held, if any, and holds fd.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// The path through which /proc names the file open as fd.
inline std::string procPathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file looked at (an O_PATH descriptor), now opened for what the caller does with it.
struct Reopened {
    FileDescriptor fd;     // none when the open failed (errno says why) or swapped is set
    bool swapped = false;  // the path led elsewhere than the look: another file was put there
};

// Where the look cannot be opened through /proc, what is opened instead.
enum class Fallback {
    Name,        // the name again
    NameNoLink,  // the name again, O_NOFOLLOW: no link put at its end is followed
    Nothing,     // nothing: opening the name again could open a device linked there since
};

// The very file `looked` looks at, opened with flags: through /proc/self/fd, which opens
// that inode whatever now stands at its path. Where /proc is not mounted (a chroot being
// built), or, with shortOfDescriptorsToo, the process has no descriptor to spare beside the
// look's, the look is closed and, as `fallback` says, `name` (in `folder`: AT_FDCWD or a
// folder's descriptor) opened once more: a file put there in between is then opened, but
// without blocking on a FIFO or taking a terminal where flags say so, and never kept, since
// its inode is compared with `seen`, the look's.
inline Reopened reopenLooked(FileDescriptor& looked, int folder, const char* name, const struct stat& seen, int flags,
                             Fallback fallback, bool shortOfDescriptorsToo = false) {
    Reopened result;
    result.fd.reset(::open(procPathOf(looked.get()).c_str(), flags));
    const bool fallsBack = errno == ENOENT || (shortOfDescriptorsToo && (errno == EMFILE || errno == ENFILE));
    if (result.fd || fallback == Fallback::Nothing || !fallsBack) return result;
    looked.reset();
    result.fd.reset(::openat(folder, name, fallback == Fallback::NameNoLink ? flags | O_NOFOLLOW : flags));
    if (!result.fd) return result;
    struct stat opened {};
    result.swapped =
        ::fstat(result.fd.get(), &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino;
    if (result.swapped) result.fd.reset();
    return result;
}

}  // namespace t1xlfd
