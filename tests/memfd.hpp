// Bytes behind a file descriptor, without a file on disk: for reading through a ByteSource.
#pragma once

#include <stdexcept>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

namespace testing_support {

// An open descriptor at offset 0 of a memory file holding bytes; closed when it goes.
class MemoryFile {
public:
    explicit MemoryFile(std::string_view bytes) : fd_(memfd_create("font", MFD_CLOEXEC)) {
        if (fd_ < 0 || write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            lseek(fd_, 0, SEEK_SET) != 0) {
            throw std::runtime_error("cannot make a memory file");
        }
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace testing_support
