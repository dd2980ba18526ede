// Benchmark of glyph-name-to-Unicode mapping: nanoseconds per name.
//
// usage: bench-glyph-names FILE...
// Each line of each FILE is a glyph name; in a `name;code` line (the Adobe Glyph List's form) the
// part before the semicolon is; lines starting with '#' are left out. The names are mapped over
// and over for about a second per figure, in file order, as a folder's fonts would feed them.
#include "glyph_unicode.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> readNames(int count, char** paths) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        std::ifstream in(paths[i]);
        if (!in) std::fprintf(stderr, "bench-glyph-names: cannot read %s\n", paths[i]);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') names.push_back(line.substr(0, line.find(';')));
    }
    return names;
}

// Runs `job` over all names until a second has passed; returns ns per name.
template <typename Job>
double nanosecondsPerName(const std::vector<std::string>& names, Job job) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::size_t done = 0;
    while (Clock::now() - start < std::chrono::seconds(1)) {
        for (const std::string& name : names) job(name);
        done += names.size();
    }
    const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
    return spent.count() / static_cast<double>(done);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-glyph-names FILE...\n");
        return 2;
    }
    const auto names = readNames(argc - 1, argv + 1);
    if (names.empty()) return 1;

    std::size_t mapped = 0;
    for (const std::string& name : names) mapped += t1xlfd::unicodeOfGlyphName(name) != 0;

    volatile char32_t sink = 0;
    // What reading the names alone costs: their first and last bytes and their lengths.
    const double read = nanosecondsPerName(names, [&](const std::string& name) {
        sink = sink + static_cast<unsigned char>(name.front()) + static_cast<unsigned char>(name.back()) +
               static_cast<char32_t>(name.size());
    });
    const double map =
        nanosecondsPerName(names, [&](const std::string& name) { sink = sink + t1xlfd::mapGlyphName(name).code; });
    const auto set = std::make_unique<t1xlfd::UnicodeSet>();
    const double add =
        nanosecondsPerName(names, [&](const std::string& name) { t1xlfd::addGlyphCodePoints(*set, name); });
    std::printf("%zu names (%zu mapped)\n", names.size(), mapped);
    std::printf("reading the names   %6.1f ns/name\n", read);
    std::printf("mapGlyphName        %6.1f ns/name\n", map);
    std::printf("addGlyphCodePoints  %6.1f ns/name\n", add);
    return set->count() == 0 ? 1 : 0;
}
