// with-input FILE PROGRAM [ARGS...]: runs PROGRAM with FILE as its standard input, in place
// of this process (no shell, no fork), so that hyperfine can time a command fed from a
// file without timing a shell too.
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: with-input FILE PROGRAM [ARGS...]\n", stderr);
        return 127;
    }
    const int fd = open(argv[1], O_RDONLY);
    if (fd < 0 || dup2(fd, 0) < 0) {
        std::perror(argv[1]);
        return 127;
    }
    close(fd);
    execv(argv[2], argv + 2);
    std::perror(argv[2]);
    return 127;
}
