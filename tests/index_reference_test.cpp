// The whole index against the reference: for every folder of installed Type 1 fonts, the
// encodings t1xlfd-scale lists for each file are exactly those through which FreeType and
// libfontenc, deciding as the X server does, show a glyph in every code.
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "coverage_oracle.hpp"
#include "folder.hpp"
#include "font/encodings.hpp"
#include "installed_fonts.hpp"

namespace {

// The registry-encoding of an XLFD name: its last two fields.
std::string registryEncodingOf(const std::string& xlfd) {
    const std::size_t last = xlfd.rfind('-');
    const std::size_t before = xlfd.rfind('-', last - 1);
    return xlfd.substr(before + 1);
}

TEST(Index, ListsExactlyWhatTheServerShowsInFullOnInstalledFonts) {
    std::set<std::string> folders;
    for (const std::string& path : testing_support::installedType1Fonts()) {
        folders.insert(std::filesystem::path(path).parent_path().string());
    }
    if (folders.empty()) {
        if (testing_support::inCi()) FAIL() << "no Type 1 fonts installed";
        GTEST_SKIP() << "no Type 1 fonts installed";
    }
    long compared = 0, listed = 0, files = 0, leftOut = 0;
    for (const std::string& folder : folders) {
        const t1xlfd::FolderIndex index = t1xlfd::indexFolder(folder, t1xlfd::IndexOptions{});
        ASSERT_FALSE(index.unreadable) << folder;
        std::map<std::string, std::set<std::string>> ours;
        std::istringstream lines(index.text);
        std::string line;
        std::getline(lines, line);  // the count
        while (std::getline(lines, line)) {
            const std::size_t space = line.find(' ');
            ours[line.substr(0, space)].insert(registryEncodingOf(line.substr(space + 1)));
        }
        const auto encodings = t1xlfd::font::EncodingSet::loadForFolder(folder);
        for (const auto& file : std::filesystem::directory_iterator(folder)) {
            const std::string name = file.path().filename().string();
            if (!t1xlfd::hasType1Suffix(name)) continue;
            ++files;
            const auto reference = t1xlfd::testing::referenceCoverage(file.path().string(), encodings);
            if (!reference) {
                EXPECT_EQ(ours.count(name), 0u) << file.path() << ": FreeType cannot open it, but it is listed";
                ++leftOut;
                continue;
            }
            for (std::size_t e = 0; e < encodings.size(); ++e) {
                ++compared;
                const bool mine = ours[name].count(encodings[e].name) > 0;
                listed += mine;
                EXPECT_EQ(mine, (*reference)[e]) << file.path() << " " << encodings[e].name;
            }
        }
    }
    std::printf(
        "[ figures  ] %ld files in %zu folders (%ld FreeType cannot open): %ld font x encoding pairs, "
        "%ld listed\n",
        files, folders.size(), leftOut, compared, listed);
    EXPECT_GT(compared, 0);
}

}  // namespace
