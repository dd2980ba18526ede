// A file descriptor owned: closed when it goes out of scope, whichever way a function
// leaves. A close whose failure matters (a file written) is made by close().
#pragma once

#include <unistd.h>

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

}  // namespace t1xlfd
