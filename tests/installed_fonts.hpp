// The Type 1 fonts installed from Debian's packages, for tests on real fonts. Such tests
// skip where there are none, but fail under CI=true, where the packages must be there.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace testing_support {

// Every .pfb, .pfa and .t1 file under the folders Debian installs Type 1 fonts to, sorted.
inline std::vector<std::string> installedType1Fonts() {
    std::vector<std::string> fonts;
    for (const char* root : {"/usr/share/fonts", "/usr/share/texmf/fonts/type1",
                             "/usr/share/texlive/texmf-dist/fonts/type1", "/usr/share/groff"}) {
        std::error_code ec;
        if (!std::filesystem::is_directory(root, ec)) continue;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            const std::string ext = it->path().extension().string();
            if ((ext == ".pfb" || ext == ".pfa" || ext == ".t1") && it->is_regular_file(ec)) {
                fonts.push_back(it->path().string());
            }
        }
    }
    std::sort(fonts.begin(), fonts.end());
    return fonts;
}

// The same, one path for each file that several paths name (links between the folders).
inline std::vector<std::string> installedType1FontFiles() {
    std::vector<std::string> fonts;
    std::vector<std::filesystem::path> seen;
    for (const std::string& font : installedType1Fonts()) {
        std::error_code ec;
        const std::filesystem::path file = std::filesystem::canonical(font, ec);
        if (ec || std::find(seen.begin(), seen.end(), file) != seen.end()) continue;
        seen.push_back(file);
        fonts.push_back(font);
    }
    return fonts;
}

inline bool inCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace testing_support
