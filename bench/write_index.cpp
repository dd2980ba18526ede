// What writing an index durably costs, step by step, and what two changes to the order of
// the steps would buy: write-index DIR MODE [BYTES] writes BYTES (1,215,325 by default, the
// index of the benchmark's 1,760 fonts) into DIR/.write-index.new, syncs it, renames it over
// DIR/fonts.scale and syncs DIR, printing the milliseconds of each step. MODE:
//   plain  as t1xlfd-scale does it: write, fsync, rename, fsync of the folder;
//   early  writeback started right after the write (sync_file_range), then 20 ms of other
//          work (a sleep, standing for fonts still read) before the fsync;
//   aside  the old index linked to DIR/.write-index.old before the rename, so that the
//          rename frees nothing; the unlink that frees it then is timed apart (what doing it
//          off the path the user waits on would take away).
// DIR/fonts.scale should exist (a copy of a real index) for the rename to replace one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: write-index DIR plain|early|aside [BYTES]\n");
        return 2;
    }
    const std::string dir = argv[1], mode = argv[2];
    const std::size_t bytes = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1215325;
    const std::string fresh = dir + "/.write-index.new", index = dir + "/fonts.scale",
                      aside = dir + "/.write-index.old";
    const std::vector<char> text(bytes, 'x');
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    auto t = std::chrono::steady_clock::now();
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
    const double write = msSince(t);
    if (mode == "early") {
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    t = std::chrono::steady_clock::now();
    ::fsync(fd);
    const double sync = msSince(t);
    ::close(fd);
    if (mode == "aside") ::link(index.c_str(), aside.c_str());
    t = std::chrono::steady_clock::now();
    if (::rename(fresh.c_str(), index.c_str()) != 0) return 1;
    const double rename = msSince(t);
    double unlink = 0;
    if (mode == "aside") {
        t = std::chrono::steady_clock::now();
        ::unlink(aside.c_str());
        unlink = msSince(t);
    }
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    t = std::chrono::steady_clock::now();
    ::fsync(folder);
    const double folderSync = msSince(t);
    ::close(folder);
    std::printf("%-5s write %.3f  fsync %.3f  rename %.3f  unlink aside %.3f  folder fsync %.3f ms\n", mode.c_str(),
                write, sync, rename, unlink, folderSync);
    return 0;
}
