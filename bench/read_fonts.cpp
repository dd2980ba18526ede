// Reads every font file of a folder (one level) into one reused buffer and prints the MB/s
// of the whole-font reader against a loop that merely reads every byte once, both with the
// reading of the file; then the reader's own MB/s: a second reading of the font program
// from the buffer just read, the file's reading not counted.
//   read-fonts DIR [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "font_program.hpp"

namespace {

bool readFile(const char* path, std::vector<unsigned char>& buffer) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    buffer.clear();
    unsigned char block[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n <= 0) break;
        buffer.insert(buffer.end(), block, block + n);
    }
    ::close(fd);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: read-fonts DIR [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::vector<unsigned char> buffer;
    buffer.reserve(1 << 22);
    double bytes = 0, readerSeconds = 0, loopSeconds = 0, aloneSeconds = 0;
    unsigned long sum = 0, glyphs = 0, failures = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& path : files) {
            const auto t0 = std::chrono::steady_clock::now();
            if (!readFile(path.c_str(), buffer)) continue;
            unsigned char acc = 0;
            for (unsigned char c : buffer) acc = static_cast<unsigned char>(acc + c);
            sum += acc;
            const auto t1 = std::chrono::steady_clock::now();
            if (!readFile(path.c_str(), buffer)) continue;
            t1xlfd::FontProgram program;
            const t1xlfd::FontVisitor visitor{
                &glyphs, [](void* c, std::string_view) { ++*static_cast<unsigned long*>(c); }, nullptr};
            if (t1xlfd::readFontProgram(buffer, visitor, program)) ++failures;
            const auto t2 = std::chrono::steady_clock::now();
            const t1xlfd::FontVisitor none{nullptr, nullptr, nullptr};
            static_cast<void>(t1xlfd::readFontProgram(buffer, none, program));
            const auto t3 = std::chrono::steady_clock::now();
            loopSeconds += std::chrono::duration<double>(t1 - t0).count();
            readerSeconds += std::chrono::duration<double>(t2 - t1).count();
            aloneSeconds += std::chrono::duration<double>(t3 - t2).count();
            bytes += static_cast<double>(buffer.size());
        }
    }
    std::printf("%zu files x %d rounds, %.1f MB; %lu glyph names, %lu failures (checksum %lu)\n", files.size(), rounds,
                bytes / 1e6, glyphs, failures / rounds, sum & 0xFF);
    std::printf("read every byte:   %8.1f MB/s\n", bytes / 1e6 / loopSeconds);
    std::printf("read font program: %8.1f MB/s  (%.2fx the time of the byte loop)\n", bytes / 1e6 / readerSeconds,
                readerSeconds / loopSeconds);
    std::printf("font program alone: %7.1f MB/s  (the file read before)\n", bytes / 1e6 / aloneSeconds);
    return 0;
}
