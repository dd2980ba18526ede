// scan-every-byte [--read] [-j N] DIR: the floor of indexing a folder. Lists DIR's .pfa
// and .pfb files, sorted, and scans every byte of each once with memchr, in N processes
// (this one and N - 1 forked workers; 1 by default). Each process maps the fonts it takes
// (mmap, the pages coming at their first touch) and unmaps them after the scan; with
// --read it reads each with read(2) into one buffer of its own, page-aligned, as
// t1xlfd-scale does. The fonts are shared out as t1xlfd-scale shares them: each process
// takes the next font not yet taken from a counter in shared memory, so that a process
// done early takes more.
//
// The byte looked for is one that is rare in fonts; memchr stops at each one and the scan
// goes on after it, so every byte is looked at. The processes add up how many they met,
// and the sum is printed, so that no scan can be left out.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr unsigned char kRareByte = 0xFF;  // never in the cleartext, 1 in 256 of the eexec part

// What the processes share: the counter of fonts taken and the bytes met.
struct Shared {
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> met{0};
};

bool isFontName(const char* name) {
    const std::size_t n = std::strlen(name);
    return n > 4 && (strcasecmp(name + n - 4, ".pfa") == 0 || strcasecmp(name + n - 4, ".pfb") == 0);
}

std::vector<std::string> listFonts(int dirFd) {
    std::vector<std::string> names;
    DIR* dir = fdopendir(dup(dirFd));
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        if (isFontName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::uint64_t countByte(const unsigned char* data, std::size_t size) {
    std::uint64_t met = 0;
    const unsigned char* end = data + size;
    for (const unsigned char* at = data;
         (at = static_cast<const unsigned char*>(std::memchr(at, kRareByte, static_cast<std::size_t>(end - at))));
         ++at) {
        ++met;
    }
    return met;
}

// Where a process reads its fonts with read(2): grown to the largest, on a page.
struct ReadBuffer {
    unsigned char* data = nullptr;
    std::size_t size = 0;
    bool fit(std::size_t wanted) {
        if (wanted <= size) return true;
        std::free(data);
        size = (wanted + 4095) & ~std::size_t{4095};
        data = static_cast<unsigned char*>(std::aligned_alloc(4096, size));
        if (data == nullptr) size = 0;
        return data != nullptr;
    }
};

// Reads the font whole into buffer and scans it.
std::uint64_t readAndScanFont(int dirFd, const char* name, ReadBuffer& buffer) {
    const int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat info {};
    std::uint64_t met = 0;
    if (fstat(fd, &info) == 0 && info.st_size > 0 && buffer.fit(static_cast<std::size_t>(info.st_size))) {
        const ssize_t n = read(fd, buffer.data, static_cast<std::size_t>(info.st_size));
        if (n > 0) met = countByte(buffer.data, static_cast<std::size_t>(n));
    }
    close(fd);
    return met;
}

// Maps the font, scans it and unmaps it. Its pages come at their first touch, which costs
// less than asking for them all first (MADV_POPULATE_READ).
std::uint64_t scanFont(int dirFd, const char* name) {
    const int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat info {};
    std::uint64_t met = 0;
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            met = countByte(static_cast<const unsigned char*>(map), size);
            munmap(map, size);
        }
    }
    close(fd);
    return met;
}

void scanTakenFonts(int dirFd, const std::vector<std::string>& names, bool useRead, Shared& shared) {
    std::uint64_t met = 0;
    ReadBuffer buffer;
    for (std::size_t i; (i = shared.next.fetch_add(1, std::memory_order_relaxed)) < names.size();) {
        met += useRead ? readAndScanFont(dirFd, names[i].c_str(), buffer) : scanFont(dirFd, names[i].c_str());
    }
    std::free(buffer.data);
    shared.met.fetch_add(met, std::memory_order_relaxed);
}

unsigned processesAsked(int argc, char** argv, const char*& dir) {
    if (argc == 4 && std::strcmp(argv[1], "-j") == 0) {
        dir = argv[3];
        return static_cast<unsigned>(std::max(1, std::atoi(argv[2])));
    }
    dir = argc == 2 ? argv[1] : nullptr;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* dir = nullptr;
    const bool useRead = argc > 1 && std::strcmp(argv[1], "--read") == 0;
    if (useRead) {
        --argc;
        ++argv;
    }
    const unsigned processes = processesAsked(argc, argv, dir);
    if (dir == nullptr) {
        std::fputs("usage: scan-every-byte [--read] [-j N] DIR\n", stderr);
        return 2;
    }
    const int dirFd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        std::perror(dir);
        return 1;
    }
    const std::vector<std::string> names = listFonts(dirFd);
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    Shared& shared = *new (memory) Shared{};
    std::vector<pid_t> workers;
    for (unsigned i = 1; i < processes; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            scanTakenFonts(dirFd, names, useRead, shared);
            _exit(0);
        }
        if (pid > 0) workers.push_back(pid);
    }
    scanTakenFonts(dirFd, names, useRead, shared);
    for (const pid_t pid : workers) waitpid(pid, nullptr, 0);
    std::printf("%zu fonts, %u processes, %llu bytes 0x%02X\n", names.size(), processes,
                static_cast<unsigned long long>(shared.met.load()), kRareByte);
    return 0;
}
