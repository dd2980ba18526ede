// Index in-process, on installed fonts; the Index tests that run t1xlfd-scale on made-up fonts are in index_test.cpp.
// The whole index against the reference: for the folders of installed Type 1 fonts, the
// encodings t1xlfd-scale lists for each file are exactly those through which FreeType and
// libfontenc, deciding as the X server does, show a glyph in every code.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "coverage_oracle.hpp"
#include "encodings.hpp"
#include "file_names.hpp"
#include "font_file.hpp"
#include "index_folder.hpp"
#include "parallel.hpp"
#include "installed_fonts.hpp"
#include "processors.hpp"
#include "tempdir.hpp"
#include "type1_builder.hpp"

namespace {

// The registry-encoding of an XLFD name: its last two fields.
std::string registryEncodingOf(const std::string& xlfd) {
    const std::size_t last = xlfd.rfind('-');
    const std::size_t before = xlfd.rfind('-', last - 1);
    return xlfd.substr(before + 1);
}

// Per file of the index text, the registry-encodings it is listed under.
std::map<std::string, std::set<std::string>> encodingsByFile(const std::string& text) {
    std::map<std::string, std::set<std::string>> byFile;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);  // the count
    while (std::getline(lines, line)) {
        const std::size_t space = line.find(' ');
        byFile[line.substr(0, space)].insert(registryEncodingOf(line.substr(space + 1)));
    }
    return byFile;
}

// Fonts are read while the encodings load; one read before they are there waits with what
// its check needs. A folder of its own with 300 encodings makes the loading slow enough that
// every font is read first, and each must still be listed exactly where the reference says.
// This process always reads; a worker is started for every further 16 fonts, up to the
// number asked for. An empty folder once made that "no reader", and minus one workers.
TEST(Index, ReadersAreThisProcessAndOneWorkerForEverySixteenFontsMore) {
    struct Case {
        unsigned asked;
        std::size_t fonts;
        unsigned readers;
    };
    const Case cases[] = {{4, 0, 1},     {4, 1, 1},    {4, 16, 1}, {4, 17, 2}, {4, 1000, 4},
                          {64, 300, 19}, {1, 1000, 1}, {0, 0, 1},  {0, 1, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(t1xlfd::readerCount(c.asked, c.fonts), c.readers) << c.asked << " " << c.fonts;
    const unsigned all = t1xlfd::readerCount(0, 1u << 20);
    EXPECT_GE(all, 1u);
    EXPECT_LE(all, std::max(1u, std::thread::hardware_concurrency()));
}

// However many workers are asked for, exactly that many distinct processes take items,
// none of them this one, and every item is done.
TEST(Index, WorkersAreAsManyAsAsked) {
    struct Record {
        pid_t by;
    };
    struct Nothing {};
    for (const unsigned asked : {1u, 2u, 3u, 6u, 7u, 14u}) {
        constexpr std::size_t kItems = 400;
        std::set<pid_t> seen;
        {
            t1xlfd::parallel::Run<Record, Nothing> run(kItems);
            run.startWorkers(asked, [](t1xlfd::parallel::Run<Record, Nothing>& shared) {
                while (const auto i = shared.claim()) {
                    shared.record(*i).by = ::getpid();
                    shared.markDone(*i);
                    // Slow enough that every worker is started before the items run out.
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            });
            run.awaitWorkers();
            for (std::size_t i = 0; i < kItems; ++i) {
                ASSERT_TRUE(run.isDone(i)) << "asked " << asked << ", item " << i;
                seen.insert(run.record(i).by);
            }
        }
        EXPECT_EQ(seen.size(), asked) << "asked " << asked;
        EXPECT_EQ(seen.count(::getpid()), 0u);
    }
}

// By default as many readers as processors this process may run on: `taskset -c 0` gives one,
// and a cgroup's CPU quota caps them ("max" or nothing readable: no cap).
TEST(Index, DefaultReadersFollowTheAffinityMaskAndTheCpuQuota) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(t1xlfd::readerCount(0, 1u << 20), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_LE(t1xlfd::readerCount(0, 1u << 20), static_cast<unsigned>(CPU_COUNT(&before)));

    const std::pair<const char*, unsigned> quotas[] = {
        {"200000 100000\n", 2}, {"150000 100000", 2}, {"50000 100000", 1}, {"max 100000\n", 0}, {"", 0},
        {"100000 0", 0}};
    for (const auto& [text, processors] : quotas) EXPECT_EQ(t1xlfd::processorsOfQuota(text), processors) << text;
}

TEST(Index, FontsReadBeforeTheEncodingsAreThereAreCheckedAlike) {
    const testing_support::TempDir dir;
    std::string list = "300\n";
    for (int n = 0; n < 300; ++n) {
        const std::string name = testing_support::numbered("slow-", n);
        std::string encoding = "STARTENCODING " + name + "\nSIZE 0x100\nSTARTMAPPING unicode\nUNDEFINE 0x00 0x1F\n";
        char row[32];
        for (int code = 0x20; code < 0x100; ++code) {
            // Every tenth encoding asks for one code point beyond Latin-1, which the fonts lack.
            const int target = (code == 0xE9 && n % 10 == 0) ? 0x0416 : code;
            std::snprintf(row, sizeof row, "0x%02X 0x%04X\n", code, target);
            encoding += row;
        }
        dir.write(name + ".enc", encoding + "ENDMAPPING\nENDENCODING\n");
        list += name + " " + name + ".enc\n";
    }
    dir.write("encodings.dir", list);
    for (int n = 0; n < 40; ++n) {
        t1xlfd::testing::Type1Recipe recipe;
        recipe.familyName = testing_support::numbered("F", n);
        recipe.fontName = recipe.familyName;
        char name[16];
        for (unsigned code = 0x20; code <= 0xFF; ++code) {
            if (code >= 0x7F && code <= 0xA0) continue;
            if (n % 4 == 0 && code == 0xE9) continue;  // some fonts lack e acute
            std::snprintf(name, sizeof name, "uni%04X", code);
            recipe.glyphs.emplace_back(name);
        }
        const std::vector<unsigned char> bytes = t1xlfd::testing::buildFont(recipe);
        dir.write(testing_support::numbered("f", n) + ".pfb", std::string(bytes.begin(), bytes.end()));
    }
    const t1xlfd::FolderIndex index = t1xlfd::indexFolder(dir.path(), t1xlfd::IndexOptions{});
    ASSERT_FALSE(index.unreadable);
    // More encodings of the folder's own than one run checks: the rest are named, not
    // silently dropped, and the system's are all checked still.
    ASSERT_FALSE(index.messages.empty());
    EXPECT_EQ(index.messages[0].path, dir / "encodings.dir");
    EXPECT_EQ(index.messages[0].text,
              "172 of the folder's own encodings are not checked: at most 128 of them can be: slow-128, slow-129, "
              "slow-130, slow-131 and 168 more");
    auto ours = encodingsByFile(index.entries.text());
    const auto encodings = t1xlfd::EncodingSet::loadForFolder(dir.path());
    for (const char* system : {"adobe-standard", "microsoft-cp1252", "ibm-cp437", "viscii1.1-1", "koi8-r"})
        EXPECT_TRUE(encodings.find(system)) << system;
    EXPECT_EQ(ours["f1.pfb"].count("ascii-0"), 1u);
    int listed = 0;
    for (int n = 0; n < 40; ++n) {
        const std::string file = testing_support::numbered("f", n) + ".pfb";
        const auto reference = t1xlfd::testing::referenceCoverage(dir / file, encodings);
        ASSERT_TRUE(reference) << file;
        for (std::size_t e = 0; e < encodings.size(); ++e) {
            const bool mine = ours[file].count(encodings[e].name) > 0;
            listed += mine;
            EXPECT_EQ(mine, (*reference)[e]) << file << " " << encodings[e].name;
        }
    }
    EXPECT_GT(listed, 30 * 100);  // the fonts with e acute do cover most of the slow encodings
}

// The folders of the test packages' fonts are indexed whole, as they are installed; the
// sample of the other installed fonts is linked into a folder of its own (with
// T1XLFD_ALL_FONTS=1 their folders are indexed whole too).
TEST(Index, ListsExactlyWhatTheServerShowsInFullOnInstalledFonts) {
    const testing_support::FontSelection selection = testing_support::fontsToCompare();
    std::printf("%s\n", selection.description().c_str());
    std::set<std::string> folders;
    for (const std::string& path : selection.packaged)
        folders.insert(std::filesystem::path(path).parent_path().string());
    const testing_support::TempDir sample;
    for (const std::string& path : selection.others) {
        if (selection.everyFont) {
            folders.insert(std::filesystem::path(path).parent_path().string());
            continue;
        }
        const std::string link = sample / std::filesystem::path(path).filename().string();
        std::error_code taken;  // a second font of the same file name stays out
        std::filesystem::create_symlink(path, link, taken);
        folders.insert(sample.path());
    }
    if (folders.empty()) {
        if (testing_support::inCi()) FAIL() << "no Type 1 fonts installed";
        GTEST_SKIP() << "no Type 1 fonts installed";
    }
    long compared = 0, listed = 0, files = 0, leftOut = 0;
    for (const std::string& folder : folders) {
        const t1xlfd::FolderIndex index = t1xlfd::indexFolder(folder, t1xlfd::IndexOptions{});
        ASSERT_FALSE(index.unreadable) << folder;
        auto ours = encodingsByFile(index.entries.text());
        const auto encodings = t1xlfd::EncodingSet::loadForFolder(folder);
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

// The fields of an XLFD name, split at its '-'.
std::vector<std::string> fieldsOf(const std::string& xlfd) {
    std::vector<std::string> fields;
    std::istringstream in(xlfd);
    for (std::string field; std::getline(in, field, '-');) fields.push_back(field);
    return fields;
}

// cm-super's folder: the plain "Computer Modern" name goes to the Roman of 10 pt, and none
// of SliTeX's "Invisible" fonts, whose glyphs draw nothing, keeps a plain name.
TEST(Index, InstalledCmSuperGivesThePlainNamesToOrdinaryFaces) {
    std::string folder;
    for (const std::string& path : testing_support::testPackageFonts())
        if (std::filesystem::path(path).filename() == "sfrm1000.pfb")
            folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) {
        if (testing_support::inCi()) FAIL() << "sfrm1000.pfb is not installed";
        GTEST_SKIP() << "sfrm1000.pfb is not installed (cm-super)";
    }
    const t1xlfd::FolderIndex index = t1xlfd::indexFolder(folder, t1xlfd::IndexOptions{});
    ASSERT_FALSE(index.unreadable) << folder;
    std::istringstream lines(index.entries.text());
    std::string line;
    std::getline(lines, line);      // the count
    std::set<std::string> plainOf;  // "FILE XLFD" of each plain entry
    while (std::getline(lines, line)) {
        const std::string file = line.substr(0, line.find(' '));
        const std::string xlfd = line.substr(line.find(' ') + 1);
        if (fieldsOf(xlfd).at(6).empty()) plainOf.insert(file + " " + xlfd);
        if (xlfd == "--computer modern-medium-r-normal--0-0-0-0-p-0-iso8859-1") {
            EXPECT_EQ(file, "sfrm1000.pfb");
        }
    }
    EXPECT_EQ(plainOf.count("sfrm1000.pfb --computer modern-medium-r-normal--0-0-0-0-p-0-iso8859-1"), 1u);
    int invisibleFonts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string text = testing_support::readFile(entry.path());
        t1xlfd::XlfdName name;
        const std::vector<unsigned char> bytes(text.begin(), text.end());
        if (t1xlfd::nameFontFile(bytes, name) || std::string(name.fullName).find("invisible") == std::string::npos)
            continue;
        ++invisibleFonts;
        const std::string file = entry.path().filename();
        for (const std::string& plain : plainOf) EXPECT_NE(plain.substr(0, plain.find(' ')), file) << plain;
    }
    std::printf("[ figures  ] %d fonts that say Invisible, %zu plain names\n", invisibleFonts, plainOf.size());
    // The whole package has five; cm-super-minimal alone none, which proves nothing of them.
    if (testing_support::inCi()) {
        EXPECT_GT(invisibleFonts, 0) << "cm-super is not installed whole";
    }
}

}  // namespace
