// bench-readers DIR: prints how many processes t1xlfd-scale starts by default to read the
// fonts of DIR (this process's affinity and its cgroup's CPU quota, at least 16 fonts for
// each), so that the benchmark's floor can run as many.
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "listing.hpp"
#include "processors.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: bench-readers DIR\n", stderr);
        return 2;
    }
    const int dirFd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    t1xlfd::Listing listing;
    if (dirFd < 0 || t1xlfd::listFolder(dirFd, {}, listing)) {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("%u\n", t1xlfd::readerCount(0, listing.fonts.size()));
    return 0;
}
