// The Type 1 fonts installed from Debian's packages, for tests on real fonts. Such tests
// skip where there are none, but fail under CI=true, where the packages must be there.
//
// A machine may hold many more Type 1 fonts than the packages the tests are made for (a TeX
// installation with texlive-fonts-extra adds 3,700), and a test that reads each installed
// font would then take as long as the machine has fonts. The tests that go font by font read
// the fonts of those packages and a fixed sample of the others (fontsToCompare), and say so
// in their output; with T1XLFD_ALL_FONTS=1 in the environment they read every one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace testing_support {

// The packages whose Type 1 fonts the tests read in full: the font packages of
// scripts/install-deps, texlive-base (which cm-super brings), and groff-base, which every
// Debian system has (its PostScript programs that derive a font from another are fonts that
// FreeType cannot open).
inline constexpr std::string_view kFontPackages[] = {
    "fonts-urw-base35", "lmodern",      "xfonts-scalable", "cm-super-minimal",          "cm-super",     "t1-cyrillic",
    "culmus",           "culmus-fancy", "tex-gyre",        "texlive-fonts-recommended", "texlive-base", "groff-base",
};

// How many of the other installed fonts a test reads beside the packages' fonts.
inline constexpr std::size_t kOtherFontsSampled = 200;

inline bool hasType1Extension(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".pfb" || ext == ".pfa" || ext == ".t1";
}

// Every .pfb, .pfa and .t1 file under the folders Debian installs Type 1 fonts to, sorted.
inline std::vector<std::string> installedType1Fonts() {
    std::vector<std::string> fonts;
    for (const char* root : {"/usr/share/fonts", "/usr/share/texmf/fonts/type1",
                             "/usr/share/texlive/texmf-dist/fonts/type1", "/usr/share/groff"}) {
        std::error_code ec;
        if (!std::filesystem::is_directory(root, ec)) continue;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (hasType1Extension(it->path()) && it->is_regular_file(ec)) fonts.push_back(it->path().string());
        }
    }
    std::sort(fonts.begin(), fonts.end());
    return fonts;
}

// The Type 1 files (a link too) that Debian package `package` installed, in the order of
// dpkg's list of its files; none where it is not installed. The font packages are of
// architecture "all", whose list has no architecture in its name.
inline std::vector<std::string> packageType1Fonts(std::string_view package) {
    std::ifstream list("/var/lib/dpkg/info/" + std::string(package) + ".list");
    std::vector<std::string> fonts;
    for (std::string path; std::getline(list, path);) {
        std::error_code ec;
        if (hasType1Extension(path) && std::filesystem::is_regular_file(path, ec)) fonts.push_back(path);
    }
    return fonts;
}

// The Type 1 fonts of kFontPackages, sorted.
inline std::vector<std::string> testPackageFonts() {
    std::set<std::string> fonts;
    for (std::string_view package : kFontPackages) {
        for (std::string& path : packageType1Fonts(package)) fonts.insert(std::move(path));
    }
    return {fonts.begin(), fonts.end()};
}

inline bool allFontsAsked() {
    const char* all = std::getenv("T1XLFD_ALL_FONTS");
    return all != nullptr && std::strcmp(all, "1") == 0;
}

// count of paths, the same for every run on the same fonts (the generator and the seed are
// fixed, and so is the way a number picks a path), sorted.
inline std::vector<std::string> fixedSample(std::vector<std::string> paths, std::size_t count) {
    std::mt19937 random(20240607);
    const std::size_t taken = std::min(count, paths.size());
    for (std::size_t i = 0; i < taken; ++i) {
        std::swap(paths[i], paths[i + random() % (paths.size() - i)]);
    }
    paths.resize(taken);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The installed fonts a test reads font by font.
struct FontSelection {
    std::vector<std::string> packaged;  // the fonts of kFontPackages, sorted
    std::vector<std::string> others;    // a sample of the other installed fonts, or all of them; sorted
    std::size_t othersInstalled = 0;
    bool everyFont = false;  // T1XLFD_ALL_FONTS=1: others holds every other installed font

    std::vector<std::string> all() const {
        std::vector<std::string> fonts = packaged;
        fonts.insert(fonts.end(), others.begin(), others.end());
        std::sort(fonts.begin(), fonts.end());
        return fonts;
    }

    // One line for the test's output: which fonts it read, and how to read them all.
    std::string description() const {
        std::string packages;
        for (std::string_view package : kFontPackages) packages.append(packages.empty() ? "" : ", ").append(package);
        std::string text = "[ fonts    ] " + std::to_string(packaged.size()) + " Type 1 fonts of " + packages;
        if (everyFont) return text + " and all " + std::to_string(others.size()) + " other installed ones";
        return text + ", and " + std::to_string(others.size()) + " of the " + std::to_string(othersInstalled) +
               " other installed ones (a fixed sample; T1XLFD_ALL_FONTS=1 reads them all)";
    }
};

inline FontSelection fontsToCompare() {
    FontSelection selection;
    selection.packaged = testPackageFonts();
    std::vector<std::string> others;
    for (std::string& path : installedType1Fonts()) {
        if (!std::binary_search(selection.packaged.begin(), selection.packaged.end(), path))
            others.push_back(std::move(path));
    }
    selection.othersInstalled = others.size();
    selection.everyFont = allFontsAsked();
    selection.others = selection.everyFont ? std::move(others) : fixedSample(std::move(others), kOtherFontsSampled);
    return selection;
}

inline bool inCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace testing_support
