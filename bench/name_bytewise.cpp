// name-bytewise LABEL FILE: prints what t1xlfd prints for FILE, reading it through the
// exact readers alone, where no block of the header is ever skipped: the benchmark's check
// that the fast paths give the same lines.
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "naming.hpp"
#include "output.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: name-bytewise LABEL FILE\n", stderr);
        return 2;
    }
    const int fd = open(argv[2], O_RDONLY);
    if (fd < 0) {
        std::perror(argv[2]);
        return 2;
    }
    unsigned char buffer[4096];
    t1xlfd::ByteSource in = t1xlfd::fileSource(fd, buffer, sizeof buffer);
    t1xlfd::XlfdName name;
    if (!t1xlfd::nameFont(in, name, t1xlfd::Scan::Exact)) return 1;
    return t1xlfd::writeEntry(1, argv[1], name) ? 0 : 1;
}
