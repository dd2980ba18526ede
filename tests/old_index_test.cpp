// The old index of a folder, run as t1xlfd-scale: what is read of it and which of its entries and names are kept.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installed_fonts.hpp"
#include "process.hpp"
#include "scale_support.hpp"
#include "tempdir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::font;
using testing_support::kTail;
using testing_support::readFile;
using testing_support::Result;
using testing_support::runProgram;
using testing_support::scale;
using testing_support::TempDir;
using testing_support::xlfd;

// The old index read as the X server reads an index (and mkfontdir a fonts.scale): a line
// whatever white space stands between its file and its name, blank lines skipped, a CR kept
// in the name. A line it would not read as an entry is named, with its number; a line too
// long to be an index line ends the reading. Where mkfontdir reads the lines the same way,
// its fonts.dir holds the same entries of x.ttf.
struct OldLinesCase {
    const char* name;
    std::string oldIndex;
    std::vector<std::string> kept;  // x.ttf's lines, as they stand
    std::string note;               // the message on the old index's path, "" for none
    bool sameAsMkfontdir;
};

std::vector<OldLinesCase> oldLinesCases() {
    const std::string entry = "x.ttf -misc-x-medium-r-normal--0-0-0-0-p-0-iso8859-1";
    const std::string other = "x.ttf -misc-y-medium-r-normal--0-0-0-0-p-0-iso8859-1";
    const std::string alone =
        "it holds a file name without a font name (the X server would take the next line for "
        "the name)";
    return {
        {"two spaces",
         "1\nx.ttf  -misc-x-medium-r-normal--0-0-0-0-p-0-iso8859-1\n",
         {"x.ttf  -misc-x-medium-r-normal--0-0-0-0-p-0-iso8859-1"},
         "",
         true},
        {"a tab",
         "1\nx.ttf\t-misc-x-medium-r-normal--0-0-0-0-p-0-iso8859-1\n",
         {"x.ttf\t-misc-x-medium-r-normal--0-0-0-0-p-0-iso8859-1"},
         "",
         true},
        {"CRLF", "2\r\n" + entry + "\r\n" + other + "\r\n", {entry + "\r", other + "\r"}, "", true},
        {"blank lines", "\n2\n\n" + entry + "\n   \n\n" + other + "\n", {entry, other}, "", true},
        {"padded count line", "  2 \n" + entry + "\n" + other + "\n", {entry, other}, "", true},
        {"white space before the file", "2\n  " + entry + "\n" + other + "\n", {"  " + entry, other}, "", true},
        {"15 dashes", "2\n" + entry + "-x\n" + other + "\n", {entry + "-x", other}, "", true},
        {"no newline at the end", "2\n" + entry + "\n" + other, {entry, other}, "", true},
        {"a file name alone",
         "3\n" + entry + "\nalone.ttf\n" + other + "\nlast.ttf \n",
         {entry, other},
         "line 3 is not kept: " + alone + "; nor are 1 more lines the X server would not read as entries",
         false},
        {"a font name too long",
         "2\nx.ttf -" + std::string(1100, 'n') + "\n" + other + "\n",
         {other},
         "line 2 is not kept: its file or font name is longer than the 1023 bytes the X server reads (it would be "
         "split)",
         false},
        {"a line too long",
         "2\n" + entry + "\n" + std::string(5000, ' ') + "\n" + other + "\n",
         {entry},
         "line 3 is longer than an index line can be (4096 bytes): it and the lines after it are not read, and no "
         "entry of theirs is kept",
         false},
        {"no count",
         entry + "\n" + other + "\n",
         {},
         "line 1 is not the count of entries an index begins with: the X server would read no entry of it, and none "
         "is kept",
         true},
    };
}

// The names of file in a fonts.dir, lower-cased as mkfontdir writes them.
std::vector<std::string> namesOfFileIn(const std::string& fontsDir, const std::string& file) {
    std::vector<std::string> names;
    std::istringstream in(fontsDir);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(file + " ", 0) == 0) names.push_back(line.substr(file.size() + 1));
    }
    return names;
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(OldIndex, IsReadAsTheServerReadsAnIndex) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    dir.write("x.ttf", std::string("\0\1\0\0", 4) + std::string(64, '\0'));
    const bool haveMkfontdir =
        runProgram("/usr/bin/mkfontdir", {"-e", "/usr/share/fonts/X11/encodings", dir.path()}, "").status == 0;
    if (!haveMkfontdir && testing_support::inCi()) FAIL() << "mkfontdir is not installed";
    for (const OldLinesCase& c : oldLinesCases()) {
        dir.write("fonts.scale", c.oldIndex);
        const Result r = scale({"-o", "-", dir.path()});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        std::string wanted = std::to_string(1 + c.kept.size()) + "\na.pfb " + xlfd("a") + "\n";
        for (const std::string& line : c.kept) wanted += line + "\n";
        EXPECT_EQ(r.out, wanted) << c.name;
        const std::string notePrefix = "t1xlfd-scale: " + dir.path() + "/fonts.scale: ";
        const bool noted = r.err.rfind(notePrefix, 0) == 0;
        EXPECT_EQ(noted ? r.err.substr(notePrefix.size(), r.err.find('\n') - notePrefix.size()) : "", c.note) << c.name;
        if (!haveMkfontdir || !c.sameAsMkfontdir) continue;
        ASSERT_EQ(runProgram("/usr/bin/mkfontdir", {"-e", "/usr/share/fonts/X11/encodings", dir.path()}, "").status, 0);
        std::vector<std::string> ours;  // the names, without the white space before them
        for (std::string line : c.kept) {
            line.erase(0, line.find_first_not_of(" \t"));
            line.erase(0, line.find_first_of(" \t"));
            ours.push_back(lowered(line.substr(line.find_first_not_of(" \t"))));
        }
        std::vector<std::string> theirs = namesOfFileIn(readFile(dir / "fonts.dir"), "x.ttf");
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());  // fonts.dir's order is mkfontdir's hash table's
        EXPECT_EQ(theirs, ours) << c.name << ": mkfontdir";
    }
}

// The names the old index gives the folder's Type 1 fonts that the new index does not are
// kept, each once, for the fonts still listed: names compared as the server compares them
// (letter case ignored), and not under an encoding the run leaves out. A fragment named
// with --keep-names-of adds its own the same way.
// With header names alone, the names this program makes beside them (here the usual name,
// medium for Regular) are left out even where an old index written without the option
// lists them: they are not names a user gave. A hand-made name is kept all the same.
TEST(OldIndex, HeaderNamesAloneKeepNoNameThisProgramMade) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    const Result withUsual = runProgram(T1XLFD_SCALE_BIN, {"-c", "iso8859-1", dir.path()}, "");
    ASSERT_EQ(withUsual.status, 0) << withUsual.err;
    const std::string usualLine = "a.pfb --a-medium-r-normal" + kTail;
    ASSERT_NE(readFile(dir / "fonts.scale").find(usualLine + "\n"), std::string::npos) << readFile(dir / "fonts.scale");
    const std::string handMade = "a.pfb -hand-a-medium-r-normal" + kTail;
    dir.write("fonts.scale", "3\na.pfb " + xlfd("a") + "\n" + usualLine + "\n" + handMade + "\n");
    const Result r = scale({"-o", "-", dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2\na.pfb " + xlfd("a") + "\n" + handMade + "\n");
}

TEST(OldIndex, KeepsTheNamesOfTypeOneFontsStillListed) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    dir.write("b.pfb", font("B"));
    dir.write("broken.pfb", "not a font\n");
    const std::string tail = "-medium-r-normal--0-0-0-0-p-0-iso8859-1";
    const std::string handA = "a.pfb -hand-a" + tail, boldA = "a.pfb -hand-a-bold-r-normal--0-0-0-0-p-0-iso8859-1";
    struct Row {
        std::string line;
        bool kept;
        const char* why;
    };
    const std::vector<Row> rows = {
        {handA, true, "a name of its own"},
        {"a.pfb " + xlfd("a"), false, "the new index gives it"},
        {"a.pfb --A-REGULAR-R-NORMAL--0-0-0-0-P-0-ISO8859-1", false, "the new name in capitals"},
        {"b.pfb -hand-a" + tail, false, "kept already, for another font"},
        {"broken.pfb -hand-broken" + tail, false, "the font is not listed"},
        {"gone.pfb -hand-gone" + tail, false, "the file is gone"},
        {"a.pfb -hand-a-medium-r-normal--0-0-0-0-p-0-iso8859-2", false, "an encoding that -c leaves out"},
        {boldA, true, "another name of its own"},
    };
    std::string oldIndex = std::to_string(rows.size()) + "\n";
    std::string wanted = "2\na.pfb " + xlfd("a") + "\nb.pfb " + xlfd("b") + "\n";
    std::size_t kept = 0;
    for (const Row& row : rows) {
        oldIndex += row.line + "\n";
        if (row.kept) wanted += row.line + "\n";
        kept += row.kept ? 1 : 0;
    }
    wanted.replace(0, 1, std::to_string(2 + kept));
    dir.write("fonts.scale", oldIndex);
    const Result r = scale({dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / "fonts.scale"), wanted);
    EXPECT_NE(r.err.find("t1xlfd-scale: " + dir.path() +
                         "/fonts.scale: kept 2 names of 1 Type 1 font that the new index does not give them, as they "
                         "stand\n"),
              std::string::npos)
        << r.err;

    // A fragment's names, kept after the old index's; a name both have is kept once.
    const std::string fragment = dir / "package.scale";
    const std::string fragmentB = "b.pfb -package-b" + tail;
    std::ofstream(fragment) << "2\n" << handA << "\n" << fragmentB << "\n";
    const Result withFragment = scale({"--keep-names-of", fragment, "-o", "-", dir.path()});
    EXPECT_EQ(withFragment.status, 0) << withFragment.err;
    std::string withB = wanted + fragmentB + "\n";
    withB.replace(0, 1, std::to_string(3 + kept));
    EXPECT_EQ(withFragment.out, withB);
    EXPECT_NE(withFragment.err.find("t1xlfd-scale: " + fragment +
                                    ": kept 1 name of 1 Type 1 font that the new index does not give them, as they "
                                    "stand\n"),
              std::string::npos)
        << withFragment.err;
    // A fragment that is not there is one line, status 1, and nothing written.
    const Result missing = scale({"--keep-names-of", dir / "none.scale", dir.path()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "t1xlfd-scale: " + dir / "none.scale" + ": cannot open: No such file or directory\n");
    EXPECT_EQ(readFile(dir / "fonts.scale"), wanted);

    // A later run on a folder whose font is gone drops the names kept for it.
    dir.write("a.pfb", "no longer a font\n");
    EXPECT_EQ(scale({dir.path()}).status, 0);
    EXPECT_EQ(readFile(dir / "fonts.scale"), "1\nb.pfb " + xlfd("b") + "\n");
}

// The old index is mostly this program's own earlier output, its lines those of the new
// index in their order; lines in another order, twice over, or among names of their own are
// found all the same, and only the names of their own are kept.
TEST(OldIndex, KeepsOnlyNamesTheNewIndexLacksWhateverTheOrderOfItsLines) {
    TempDir dir;
    for (const char* family : {"A", "B", "C"}) dir.write(std::string(family) + ".pfb", font(family));
    const std::string a = "A.pfb " + xlfd("a"), b = "B.pfb " + xlfd("b"), c = "C.pfb " + xlfd("c");
    const std::string fresh = "3\n" + a + "\n" + b + "\n" + c + "\n";
    ASSERT_EQ(scale({"-o", "-", dir.path()}).out, fresh);
    const std::string own = "B.pfb -hand-b-medium-r-normal" + kTail;
    struct Row {
        std::vector<std::string> old;
        bool keepsOwn;
    };
    const std::vector<Row> rows = {
        {{a, b, c}, false},     {{c, b, a}, false},     {{a, a, b, b, c, c}, false}, {{a, own, b, c}, true},
        {{own, a, b, c}, true}, {{b, c, own, a}, true}, {{a, b, c, own, own}, true},
    };
    for (const Row& row : rows) {
        std::string oldIndex = std::to_string(row.old.size()) + "\n";
        for (const std::string& line : row.old) oldIndex += line + "\n";
        dir.write("fonts.scale", oldIndex);
        const Result r = scale({dir.path()});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string wanted = row.keepsOwn ? "4\n" + a + "\n" + b + "\n" + c + "\n" + own + "\n" : fresh;
        EXPECT_EQ(readFile(dir / "fonts.scale"), wanted) << oldIndex;
        EXPECT_EQ(r.err.find("kept") != std::string::npos, row.keepsOwn) << oldIndex << r.err;
    }
}

// The words of a fonts.alias line: an alias and its target, each bare or in double quotes.
std::vector<std::string> aliasWords(const std::string& line) {
    std::vector<std::string> words;
    for (std::size_t at = line.find_first_not_of(" \t"); at != std::string::npos && at < line.size();
         at = line.find_first_not_of(" \t", at)) {
        const bool quoted = line[at] == '"';
        const std::size_t end = quoted ? line.find('"', at + 1) : line.find_first_of(" \t", at);
        words.push_back(
            line.substr(at + (quoted ? 1 : 0), (end == std::string::npos ? line.size() : end) - at - (quoted ? 1 : 0)));
        at = end == std::string::npos ? line.size() : end + 1;
    }
    return words;
}

// Debian's Type 1 folder as its packages make it: the fonts their fragments name, linked;
// fonts.scale joined from the fragments (update-fonts-scale), fonts.alias from their alias
// files (update-fonts-alias). Re-indexed with both in place, every target of its aliases is
// a name of the new index: the names of the fragments that this index does not give are kept.
TEST(OldIndex, DebianTypeOneFolderKeepsEveryAliasTarget) {
    const fs::path fonts = "/usr/share/fonts/X11/Type1", etc = "/etc/X11/fonts/Type1";
    std::vector<fs::path> fragments, aliasFiles;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(etc, ec)) {
        if (entry.path().extension() == ".scale") fragments.push_back(entry.path());
        if (entry.path().extension() == ".alias") aliasFiles.push_back(entry.path());
    }
    if (fragments.empty() || aliasFiles.empty() || !fs::is_directory(fonts)) {
        if (testing_support::inCi())
            FAIL() << "no fragments and aliases in " << etc << " (fonts-urw-base35, t1-cyrillic)";
        GTEST_SKIP() << "no fragments and aliases in " << etc;
    }
    std::sort(fragments.begin(), fragments.end());
    std::sort(aliasFiles.begin(), aliasFiles.end());
    TempDir dir;
    std::string lines;
    std::size_t count = 0;
    for (const fs::path& fragment : fragments) {
        std::istringstream in(readFile(fragment));
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string file, name;
            words >> file;
            std::getline(words >> std::ws, name);
            if (file.empty() || !fs::is_regular_file(fonts / file)) continue;  // the count line too
            if (!fs::exists(dir / file)) fs::create_symlink(fonts / file, dir / file);
            lines += file + " " + name + "\n";
            ++count;
        }
    }
    dir.write("fonts.scale", std::to_string(count) + "\n" + lines);
    std::string aliases = "!! fonts.alias -- automatically generated file.  DO NOT EDIT.\n";
    for (const fs::path& file : aliasFiles) aliases += "!! " + file.string() + "\n" + readFile(file);
    dir.write("fonts.alias", aliases);

    const Result r = runProgram(T1XLFD_SCALE_BIN, {dir.path()}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> names;
    std::istringstream index(readFile(dir / "fonts.scale"));
    for (std::string line; std::getline(index, line);) {
        if (line.find(' ') != std::string::npos) names.insert(lowered(line.substr(line.find(' ') + 1)));
    }
    std::istringstream in(aliases);
    std::size_t targets = 0;
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> words = aliasWords(line);
        if (words.size() != 2 || words[0].starts_with("!")) continue;
        ++targets;
        EXPECT_TRUE(names.contains(lowered(words[1]))) << words[0] << " -> " << words[1];
    }
    EXPECT_GT(targets, 0u);
    EXPECT_NE(r.err.find("/fonts.scale: kept "), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir / "fonts.alias"), aliases);
}

// What a run says of the fonts of other formats where its advice would not do: a file name
// with white space, which no index can list (mkfontscale skips it too), and a kept entry
// whose name the new index gives a Type 1 font, which mkfontdir then drops.
TEST(OldIndex, SaysWhatWorksForFontsOfOtherFormats) {
    const std::string pad(64, '\0');
    struct Case {
        const char* name;
        const char* file;
        std::string oldIndex;
        std::string note;
    };
    const std::vector<Case> cases = {
        {"a file name with a space", "My Font.ttf", "",
         "1 TrueType or OpenType font is not indexed: no index can list a file name that holds white space (the X "
         "server reads a name up to it, and mkfontscale skips such files); rename it to a name without white space, "
         "then run mkfontscale, then t1xlfd-scale, which keeps its entries"},
        {"a kept entry of the Type 1 font's name", "A.otf",
         "2\nA.otf " + xlfd("a") + "\nA.otf -misc-a-bold" + kTail + "\n",
         "1 kept entry of 1 font of other formats (A.otf) has a name the new index gives Type 1 fonts: mkfontdir "
         "keeps the Type 1 fonts' entries of those names in fonts.dir"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("a.pfb", font("a"));
        dir.write(c.file, "OTTO" + pad);
        if (!c.oldIndex.empty()) dir.write("fonts.scale", c.oldIndex);
        const Result r = scale({"-o", "-", dir.path()});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("t1xlfd-scale: " + dir.path() + ": " + c.note + "\n"), std::string::npos)
            << c.name << ": " << r.err;
    }
}

}  // namespace
