// Reading a file to its end, the one way the programs read a small file whole.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>

#include "problem.hpp"

namespace t1xlfd {

// Appends to text what is left to read of fd, up to its end or until text holds limit
// bytes, whichever comes first. A read that a signal interrupts is made again.
inline Problem readToEnd(int fd, std::string& text, std::size_t limit) {
    constexpr std::size_t kPiece = 16384;
    for (;;) {
        const std::size_t had = text.size();
        if (had >= limit) return {};
        const std::size_t want = std::min(limit - had, kPiece);
        text.resize(had + want);
        const ssize_t n = ::read(fd, text.data() + had, want);
        const int error = errno;
        text.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n < 0 && error == EINTR) continue;
        if (n < 0) return failure("cannot read", error);
        if (n == 0) return {};
    }
}

}  // namespace t1xlfd
