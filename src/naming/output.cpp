/*
 * Loops over write and writev until no bytes are left, so a false return can come after part of
 * the data has gone out.
 */
#include "output.hpp"

#include <cerrno>
#include <cstring>

#include <sys/uio.h>
#include <unistd.h>

namespace t1xlfd {

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too: bytes remain, and retrying without progress could loop
        // forever.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeEntry(int fd, const char* label, const XlfdName& name) {
    iovec parts[] = {
        {const_cast<char*>(label), std::strlen(label)},
        {const_cast<char*>(" "), 1},
        {const_cast<char*>(name.text), name.length},
        {const_cast<char*>("\n"), 1},
    };
    iovec* next = parts;
    int count = 4;
    while (count > 0) {
        const ssize_t n = ::writev(fd, next, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // Skip what went out; a short write resumes inside the first unfinished part.
        auto left = static_cast<std::size_t>(n);
        // With a 5-byte label, a write of 8 uses up label and space (5 + 1), and the 2 left over
        // make the name resume at its third byte.
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
    return true;
}

}  // namespace t1xlfd
