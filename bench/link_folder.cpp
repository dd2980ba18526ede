// link-folder FROM TO COUNT: fills the new folder TO with COUNT hard links of the files of
// FROM, taken in name order round after round: link N of FILE is named "R-FILE", R being
// the round. The benchmark's big folders, made without a process per link.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::string> fileNames(const char* folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool linkRounds(const std::string& from, const std::string& to, const std::vector<std::string>& names,
                unsigned long count) {
    for (unsigned long n = 0; n < count; ++n) {
        const std::string& name = names[n % names.size()];
        const std::string target = to + "/" + std::to_string(n / names.size()) + "-" + name;
        if (link((from + "/" + name).c_str(), target.c_str()) != 0) {
            std::perror(target.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: link-folder FROM TO COUNT\n", stderr);
        return 2;
    }
    const std::vector<std::string> names = fileNames(argv[1]);
    if (names.empty() || mkdir(argv[2], 0755) != 0) {
        std::fprintf(stderr, "link-folder: no files in %s, or %s cannot be made\n", argv[1], argv[2]);
        return 1;
    }
    return linkRounds(argv[1], argv[2], names, std::strtoul(argv[3], nullptr, 10)) ? 0 : 1;
}
