// read-every-byte DIR: the floor of indexing a folder. Lists DIR, and for each .pfa or .pfb
// file opens it, reads every byte once into a buffer, adds the bytes up and closes it, on
// one thread. Prints the sum, so that no read can be left out.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool isFontName(const char* name) {
    const std::size_t n = std::strlen(name);
    return n > 4 && (strcasecmp(name + n - 4, ".pfa") == 0 || strcasecmp(name + n - 4, ".pfb") == 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: read-every-byte DIR\n", stderr);
        return 2;
    }
    const int dirFd = open(argv[1], O_RDONLY | O_DIRECTORY);
    DIR* dir = dirFd < 0 ? nullptr : fdopendir(dirFd);
    if (dir == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> buffer(1 << 20);
    std::uint64_t sum = 0;
    while (const dirent* entry = readdir(dir)) {
        if (!isFontName(entry->d_name)) continue;
        const int fd = openat(dirFd, entry->d_name, O_RDONLY);
        if (fd < 0) continue;
        for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) {
            for (ssize_t i = 0; i < n; ++i) sum += buffer[static_cast<std::size_t>(i)];
        }
        close(fd);
    }
    closedir(dir);
    std::printf("%llu\n", static_cast<unsigned long long>(sum));
    return 0;
}
