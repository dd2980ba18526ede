// The t1xlfd-scale executable: a folder in, a fonts.scale index and messages out.
#include <algorithm>
#include <cctype>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "gzip.hpp"
#include "messages.hpp"
#include "installed_fonts.hpp"
#include "process.hpp"
#include "tempdir.hpp"
#include "type1_builder.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::gzipped;
using testing_support::Invocation;
using testing_support::readFile;
using testing_support::Result;
using testing_support::runProgram;
using testing_support::TempDir;

const std::string kTail = "--0-0-0-0-p-0-iso8859-1";

// A whole font (hex PFA) whose glyphs, named uniXXXX, cover ISO 8859-1.
std::string font(const std::string& family) {
    static const std::vector<std::string> glyphs = t1xlfd::testing::latin1GlyphNames({0xA0});
    t1xlfd::testing::Type1Recipe recipe;
    recipe.container = t1xlfd::testing::Container::PfaHex;
    recipe.familyName = family;
    recipe.fontName = "Test-" + family;
    recipe.glyphs = glyphs;
    const std::vector<unsigned char> bytes = t1xlfd::testing::buildFont(recipe);
    return std::string(bytes.begin(), bytes.end());
}

std::string xlfd(const std::string& family) { return "--" + family + "-regular-r-normal" + kTail; }

// Most tests here are about the folder and the file, not the encodings nor the names: they
// ask for ISO 8859-1 alone, which gives every font one entry, whatever encodings the system
// has, and for header names alone, which t1xlfd gives each font (the usual names beside
// them are tested in usual_names_test.cpp).
const std::vector<std::string> kLatin1Only = {"-c", "iso8859-1", "--header-names"};

std::vector<std::string> latin1Only(std::vector<std::string> args) {
    args.insert(args.begin(), kLatin1Only.begin(), kLatin1Only.end());
    return args;
}

Result scale(std::vector<std::string> args) { return runProgram(T1XLFD_SCALE_BIN, latin1Only(std::move(args)), ""); }

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Index, ListsFontsSortedBytewiseWithCount) {
    TempDir dir;
    dir.write("b.pfb", font("B"));
    dir.write("A.PFB", font("Upper"));
    dir.write("a.Pfa", font("Lower"));
    dir.write("readme.txt", font("NotAFont"));
    dir.write("c.afm", font("Metrics"));
    fs::create_directory(dir / "deeper");
    dir.write("deeper/d.pfb", font("Deeper"));

    const Result r = scale({dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(dir / "fonts.scale"),
              "3\n"
              "A.PFB " +
                  xlfd("upper") +
                  "\n"
                  "a.Pfa " +
                  xlfd("lower") +
                  "\n"
                  "b.pfb " +
                  xlfd("b") + "\n");
    EXPECT_EQ(filesIn(dir.path()),
              (std::vector<std::string>{"A.PFB", "a.Pfa", "b.pfb", "c.afm", "deeper", "fonts.scale", "readme.txt"}));
}

TEST(Index, EntriesMatchSingleFontTool) {
    TempDir dir;
    const std::string sample = readFile(SAMPLE_FONT);
    dir.write("Sample.pfa", sample);
    const Result single = runProgram(T1XLFD_BIN, {"Sample.pfa"}, sample);
    const Result r = scale({"-o", "-", dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1\n" + single.out);
    EXPECT_FALSE(fs::exists(dir / "fonts.scale"));
}

// Without a /FamilyName, t1xlfd-scale takes the family from /FullName as t1xlfd does.
TEST(Index, FamilyFromTheFullNameAsTheSingleFontToolHasIt) {
    struct Case {
        const char* fontName;
        const char* fullName;
        const char* family;
    };
    const Case cases[] = {{"Brightwell-Black", "Brightwell Black Italic", "brightwell"},  // in file order
                          {"CabinCondensed-SemiBoldCondensed", "Cabin Condensed SemiBold Condensed", "cabin condensed"},
                          {"FiraSans-Regular", "Fira Sans Regular", "fira sans"}};
    TempDir dir;
    std::string expected = std::to_string(std::size(cases)) + "\n";
    for (const Case& c : cases) {
        t1xlfd::testing::Type1Recipe recipe;
        recipe.container = t1xlfd::testing::Container::PfaHex;
        recipe.familyName = "";
        recipe.fullName = c.fullName;
        recipe.fontName = c.fontName;
        recipe.glyphs = t1xlfd::testing::latin1GlyphNames({0xA0});
        const std::vector<unsigned char> bytes = t1xlfd::testing::buildFont(recipe);
        const std::string file = std::string(c.fontName) + ".pfa";
        dir.write(file, std::string(bytes.begin(), bytes.end()));
        const Result single = runProgram(T1XLFD_BIN, {file}, std::string(bytes.begin(), bytes.end()));
        EXPECT_NE(single.out.find(std::string(" --") + c.family + "-"), std::string::npos) << single.out;
        expected += single.out;
    }
    const Result r = scale({"-o", "-", dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);
}

TEST(Index, DefaultsToCurrentFolderAndWritesOutputOption) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    Invocation run;
    run.workDir = dir.path();
    run.args = kLatin1Only;
    EXPECT_EQ(runProgram(T1XLFD_SCALE_BIN, run).status, 0);
    EXPECT_EQ(readFile(dir / "fonts.scale"), "1\na.pfb " + xlfd("a") + "\n");

    TempDir elsewhere;
    for (const std::string& option : {std::string("-o"), std::string("-o") + (elsewhere / "idx")}) {
        std::vector<std::string> args{option};
        if (option == "-o") args.push_back(elsewhere / "out");
        args.push_back(dir.path());
        EXPECT_EQ(scale(args).status, 0) << option;
    }
    EXPECT_EQ(readFile(elsewhere / "out"), readFile(dir / "fonts.scale"));
    EXPECT_EQ(readFile(elsewhere / "idx"), readFile(dir / "fonts.scale"));
}

TEST(Index, EmptyFolderGivesZeroCount) {
    TempDir dir;
    const Result r = scale({"-o", "-", dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0\n");
}

TEST(Index, ReplacesOldIndexAndLeavesNoTemporaryFile) {
    TempDir dir;
    dir.write("fonts.scale", "1\nold.pfb -old\n");
    dir.write("a.pfb", font("A"));
    const mode_t oldMask = umask(022);
    EXPECT_EQ(scale({dir.path()}).status, 0);
    umask(oldMask);
    EXPECT_EQ(readFile(dir / "fonts.scale"), "1\na.pfb " + xlfd("a") + "\n");
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"a.pfb", "fonts.scale"}));
    EXPECT_EQ(fs::status(dir / "fonts.scale").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// Everything that is not a readable font with a usable name is left out, named on standard
// error, and never waited for: a FIFO or a device would hang a reader.
TEST(Index, LeavesOutWhatCannotBeNamed) {
    TempDir dir;
    dir.write("good.pfb", font("Good"));
    fs::create_symlink("/dev/zero", dir / "zero.pfb");
    ASSERT_EQ(mkfifo((dir / "fifo.pfa").c_str(), 0644), 0);
    fs::create_directory(dir / "sub.pfb");
    fs::create_symlink(dir / "missing.pfb", dir / "dangling.pfb");
    dir.write("noeexec.pfb", "%!PS-AdobeFont-1.0\n/FamilyName (Cut) readonly def\n");
    dir.write("text.pfa", "/FamilyName (NoSignature) readonly def currentfile eexec\n");
    dir.write("empty.pfb", "");
    dir.write("with space.pfb", font("Space"));
    dir.write("tab\there.pfa", font("Tab"));
    fs::create_symlink(dir / "good.pfb", dir / "link.pfb");

    const Result r = scale({dir.path()});
    EXPECT_EQ(r.status, 0);
    // The link is a second file of the same font: it gets an ADD_STYLE of its own.
    EXPECT_EQ(readFile(dir / "fonts.scale"),
              "3\n"
              "good.pfb " +
                  xlfd("good") +
                  "\n"
                  "good.pfb --good-regular-r-normal-testgood" +
                  kTail.substr(1) +
                  "\n"
                  "link.pfb --good-regular-r-normal-link" +
                  kTail.substr(1) + "\n");
    for (const std::string name :
         {"zero.pfb: not a regular file", "fifo.pfa: not a regular file", "sub.pfb: not a regular file",
          "dangling.pfb: dangling symbolic link", "noeexec.pfb: no \"eexec\": the header ends first",
          "empty.pfb: not a Type 1 font", "text.pfa: not a Type 1 font", "with space.pfb: file name holds white space",
          "tab\\there.pfa: file name holds white space"}) {
        EXPECT_NE(r.err.find("t1xlfd-scale: " + dir.path() + "/" + name), std::string::npos) << name;
    }
}

TEST(Index, MentionsT1FilesOnce) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    dir.write("b.t1", font("B"));
    dir.write("c.T1", font("C"));
    const Result r = scale({dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "t1xlfd-scale: " + dir.path() +
                         ": 2 .t1 files are not listed: the X server loads Type 1 fonts only as .pfa or .pfb; "
                         "rename them to .pfb and run t1xlfd-scale again\n");
    EXPECT_EQ(readFile(dir / "fonts.scale"), "1\na.pfb " + xlfd("a") + "\n");
}

// A folder without Type 1 fonts gets its empty index, and a line that says so, naming the
// subfolders where fonts are (a .t1 file counts: its folder's own run says what to do).
TEST(Index, AFolderWithoutFontsSaysWhereTheyAre) {
    TempDir dir;
    fs::create_directories(dir / "deep/er/still");
    dir.write("deep/er/still/a.pfb", font("A"));
    fs::create_directories(dir / "urw");
    dir.write("urw/b.t1", font("B"));
    fs::create_directories(dir / "empty/sub");
    dir.write("empty/sub/readme.txt", "no font\n");
    fs::create_directory_symlink(dir / "deep", dir / "linked");
    dir.write("notes.txt", "no font\n");
    const std::string at = "t1xlfd-scale: " + dir.path() + ": ";
    const std::string none = "no Type 1 fonts (.pfa, .pfb) to index in this folder: the index lists none";

    const Result r = scale({dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, at + none +
                         "; its subfolders deep, linked, urw hold fonts: index those (an index lists the "
                         "fonts of its own folder only)\n");
    EXPECT_EQ(readFile(dir / "fonts.scale"), "0\n");

    const Result empty = scale({dir / "empty"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.err, "t1xlfd-scale: " + dir / "empty" + ": " + none + "\n");
    EXPECT_EQ(scale({dir / "deep/er/still"}).err, "") << "a folder of fonts says nothing of this";
}

TEST(Index, SharedNamesGetNamesOfTheirOwn) {
    TempDir dir;
    dir.write("one.pfb", font("Same"));
    dir.write("two.pfa", font("Same"));
    dir.write("three.pfb", font("Same"));
    dir.write("other.pfb", font("Other"));
    const Result r = scale({dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "") << "a run that did its job says nothing";
    const std::string same = "--same-regular-r-normal-";
    EXPECT_EQ(readFile(dir / "fonts.scale"),
              "5\n"
              "one.pfb " +
                  xlfd("same") +
                  "\n"
                  "one.pfb " +
                  same + "testsame" + kTail.substr(1) +
                  "\n"
                  "other.pfb " +
                  xlfd("other") +
                  "\n"
                  "three.pfb " +
                  same + "three" + kTail.substr(1) +
                  "\n"
                  "two.pfa " +
                  same + "two" + kTail.substr(1) + "\n");
}

// Replacing an index drops the fonts of other formats it listed: they are counted by
// content, among the files that are not Type 1 candidates, and named once per folder.
TEST(Index, CountsFontsOfOtherFormatsByContent) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    const std::string pad(64, '\0');
    const std::string trueType = std::string("\0\1\0\0", 4) + pad;
    const std::string pcf = "\1fcp" + pad;
    const std::vector<std::pair<std::string, std::string>> outline = {
        {"x.ttf", trueType},     {"y.otf", "OTTO" + pad},     {"mac.dfont", "true" + pad},
        {"c.ttc", "ttcf" + pad}, {"no-suffix", "OTTO" + pad},
    };
    const std::vector<std::pair<std::string, std::string>> bitmap = {
        {"p.pcf", pcf},
        {"b.bdf", "STARTFONT 2.1\nFONT -misc-tiny-medium-r-normal--8-80-75-75-c-80-iso8859-1\n"},
        {"z.pcf.gz", gzipped(pcf + std::string(4000, 'x'))},
        {"old.snf", std::string("\0\0\0\4", 4) + pad},
        {"old.snf.gz", gzipped(std::string("\4\0\0\0", 4) + pad)},
    };
    const std::vector<std::pair<std::string, std::string>> none = {
        {"readme.txt", "TrueType fonts: none\n"},
        {"version.bin", std::string("\0\0\0\4", 4) + pad},  // SNF's version, but not its name
        {"x.ttf.gz", gzipped(trueType)},                    // the X server reads no compressed outlines
        {"fake.pfb", "OTTO" + pad},                         // a Type 1 candidate, reported as such
        {"x.skip", trueType},                               // left out by -x
        {"old.t1", font("T1")},
        {"short", "OT"},
    };
    for (const auto* files : {&outline, &bitmap, &none}) {
        for (const auto& [name, bytes] : *files) dir.write(name, bytes);
    }
    fs::create_symlink(dir / "x.ttf", dir / "link.ttf");
    fs::create_symlink(dir / "missing.ttf", dir / "dangling.ttf");
    fs::create_directory(dir / "sub.ttf");
    ASSERT_EQ(mkfifo((dir / "fifo.ttf").c_str(), 0644), 0);

    const Result r = scale({"-x", ".skip", dir.path()});
    EXPECT_EQ(r.status, 0);
    const std::string at = "t1xlfd-scale: " + dir.path() + ": ";
    EXPECT_EQ(r.err, at +
                         "1 .t1 file is not listed: the X server loads Type 1 fonts only as .pfa or .pfb; rename it "
                         "to .pfb and run t1xlfd-scale again\n" +
                         at +
                         "6 TrueType or OpenType fonts are not indexed: this index lists Type 1 fonts only; run "
                         "mkfontscale first, then t1xlfd-scale, which keeps their entries\n" +
                         at +
                         "5 bitmap fonts (PCF, BDF, SNF) are not indexed: this index lists Type 1 fonts only; "
                         "mkfontdir lists them in fonts.dir\n"
                         "t1xlfd-scale: " +
                         dir.path() +
                         "/fake.pfb: not a Type 1 font: it starts with neither a PFB segment header "
                         "nor \"%!\"\n");
    EXPECT_EQ(readFile(dir / "fonts.scale"), "1\na.pfb " + xlfd("a") + "\n");

    TempDir single;
    single.write("one.ttf", trueType);
    single.write("one.pcf", pcf);
    const std::string singleAt = "t1xlfd-scale: " + single.path() + ": ";
    EXPECT_EQ(scale({single.path()}).err,
              singleAt +
                  "1 TrueType or OpenType font is not indexed: this index lists Type 1 fonts only; run mkfontscale "
                  "first, then t1xlfd-scale, which keeps their entries\n" +
                  singleAt +
                  "1 bitmap font (PCF, BDF, SNF) is not indexed: this index lists Type 1 fonts only; mkfontdir "
                  "lists them in fonts.dir\n");
}

// The old index's entries for the fonts of other formats still in the folder are kept as
// they stand, after the new entries and in the old index's order, and so are the names it
// gives Type 1 fonts still listed that the new index does not give them; --check counts
// them as part of what would be written. Entries of files gone are not kept; a line the X
// server would not read as an entry is named, and the lines after it are read on.
TEST(Index, KeepsTheOldEntriesOfFontsOfOtherFormats) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    const std::string pad(64, '\0');
    dir.write("x.ttf", std::string("\0\1\0\0", 4) + pad);
    dir.write("c.ttc", "ttcf" + pad);
    dir.write("p.pcf", "\1fcp" + pad);
    dir.write("new.otf", "OTTO" + pad);
    dir.write("late.otf", "OTTO" + pad);
    const std::string tail = "-medium-r-normal--0-0-0-0-p-0-";
    const std::vector<std::string> kept = {"x.ttf -misc-x" + tail + "iso8859-1", "x.ttf -misc-x" + tail + "iso10646-1",
                                           ":1:c.ttc -misc-c two" + tail + "iso10646-1",
                                           "p.pcf -misc-p-medium-r-normal--8-80-75-75-c-80-iso8859-1",
                                           "late.otf -misc-late" + tail + "iso8859-1"};
    const std::string oldName = "a.pfb -old-a" + tail + "iso8859-1";
    const std::string oldIndex = "7\n" + kept[0] + "\n" + kept[1] + "\ngone.ttf -misc-gone" + tail + "iso8859-1\n" +
                                 kept[2] + "\n" + oldName + "\n" + kept[3] + "\nalone.ttf\n" + kept[4] + "\n";
    const std::string wanted = "7\na.pfb " + xlfd("a") + "\n" + kept[0] + "\n" + kept[1] + "\n" + kept[2] + "\n" +
                               kept[3] + "\n" + kept[4] + "\n" + oldName + "\n";
    const std::string at = "t1xlfd-scale: " + dir.path() + ": ";
    const std::string notes =
        "t1xlfd-scale: " + dir.path() +
        "/fonts.scale: line 8 is not kept: it holds a file name without a font name (the X server would take the "
        "next line for the name)\n" +
        at + "kept 5 entries of 4 fonts of other formats from the old index, as they stand\n" + at +
        "1 TrueType or OpenType font is not indexed: this index lists Type 1 fonts only; run "
        "mkfontscale first, then t1xlfd-scale, which keeps their entries\n" +
        "t1xlfd-scale: " + dir.path() +
        "/fonts.scale: kept 1 name of 1 Type 1 font that the new index does not give them, as they stand\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{dir.path()}, std::vector<std::string>{"-o", "-", dir.path()}}) {
        dir.write("fonts.scale", oldIndex);
        const Result r = scale(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, notes);
        EXPECT_EQ(args.size() == 1 ? readFile(dir / "fonts.scale") : r.out, wanted) << args[0];
    }
    // What was kept is kept again, and is what --check expects.
    ASSERT_EQ(scale({dir.path()}).status, 0);
    const Result again = scale({dir.path()});
    EXPECT_EQ(readFile(dir / "fonts.scale"), wanted);
    EXPECT_EQ(again.err, notes.substr(notes.find('\n') + 1));
    const Result checked = runProgram(T1XLFD_SCALE_BIN, latin1Only({"--check", dir.path()}), "");
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_EQ(checked.out, "");

    // An old index without its count line keeps nothing, as the X server reads nothing of it.
    dir.write("fonts.scale", kept[0] + "\n");
    const Result noCount = scale({"-o", "-", dir.path()});
    EXPECT_EQ(noCount.out, "1\na.pfb " + xlfd("a") + "\n");
    EXPECT_EQ(noCount.err.substr(0, noCount.err.find('\n')),
              "t1xlfd-scale: " + dir.path() +
                  "/fonts.scale: line 1 is not the count of entries an index begins with: the X server would read no "
                  "entry of it, and none is kept");
}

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

// Every file of a folder with its bytes and time of change: what a run that writes nothing
// leaves as it was.
std::vector<std::string> snapshotOf(const std::string& folder) {
    std::vector<std::string> files;
    for (const std::string& name : filesIn(folder)) {
        const auto changed = fs::last_write_time(folder + "/" + name).time_since_epoch().count();
        files.push_back(name + " " + std::to_string(changed) + " " + readFile(folder + "/" + name));
    }
    return files;
}

Result check(std::vector<std::string> args) {
    args.insert(args.begin(), "--check");
    return scale(std::move(args));
}

TEST(Check, CurrentIndexPassesSilently) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    dir.write("b.pfb", font("B"));
    ASSERT_EQ(scale({dir.path()}).status, 0);
    const std::vector<std::string> before = snapshotOf(dir.path());
    const Result r = check({dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(snapshotOf(dir.path()), before);
}

// A font added, one removed, an entry edited by hand (kept), and a font that cannot be read:
// the lines that differ in the indexes' order, the message as a run would give it, and
// not a byte written.
TEST(Check, StaleIndexShowsWhatDiffers) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    dir.write("c.pfb", font("C"));
    dir.write("d.pfb", font("D"));
    dir.write("bad.pfb", "");
    const std::string edited = "c.pfb -handmade-c-medium-r-normal--0-0-0-0-p-0-iso8859-1";
    dir.write("fonts.scale", "3\na.pfb " + xlfd("a") + "\nb.pfb " + xlfd("b") + "\n" + edited + "\n");
    const std::vector<std::string> before = snapshotOf(dir.path());
    const Result r = check({dir.path()});
    EXPECT_EQ(r.status, 1);
    // The name edited by hand is kept: its font is still listed, under another name.
    EXPECT_EQ(r.out, "--- " + dir.path() + "/fonts.scale\n-3\n+4\n-b.pfb " + xlfd("b") + "\n+c.pfb " + xlfd("c") +
                         "\n+d.pfb " + xlfd("d") + "\n");
    EXPECT_EQ(r.err, "t1xlfd-scale: " + dir.path() +
                         "/bad.pfb: not a Type 1 font: it starts with neither a PFB "
                         "segment header nor \"%!\"\n"
                         "t1xlfd-scale: " +
                         dir.path() +
                         "/fonts.scale: kept 1 name of 1 Type 1 font that the new index does not give them, as they "
                         "stand\n");
    EXPECT_EQ(snapshotOf(dir.path()), before);

    // The count line is one of the lines compared.
    dir.write("fonts.scale", "2\na.pfb " + xlfd("a") + "\nc.pfb " + xlfd("c") + "\n");
    EXPECT_EQ(check({dir.path()}).out, "--- " + dir.path() + "/fonts.scale\n-2\n+3\n+d.pfb " + xlfd("d") + "\n");
}

TEST(Check, MissingIndexDiffersInEveryLineAndIsNotCreated) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    TempDir elsewhere;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{dir.path()}, std::vector<std::string>{"-o", elsewhere / "idx", dir.path()}}) {
        const Result r = check(args);
        EXPECT_EQ(r.status, 1);
        const std::string target = args.size() == 1 ? dir / "fonts.scale" : elsewhere / "idx";
        EXPECT_EQ(r.out, "--- " + target + "\n+1\n+a.pfb " + xlfd("a") + "\n");
    }
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"a.pfb"});
    EXPECT_EQ(filesIn(elsewhere.path()), std::vector<std::string>{});
}

// Only the folders whose index differs are named; the status is that of the worst.
TEST(Check, SeveralFoldersEachUnderItsOwnHeader) {
    TempDir current, stale, unreadable;
    for (const TempDir* dir : {&current, &stale, &unreadable}) dir->write("a.pfb", font("A"));
    ASSERT_EQ(scale({current.path()}).status, 0);
    stale.write("fonts.scale", "0\n");
    const Result r = check({current.path(), stale.path(), current.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "--- " + stale / "fonts.scale" + "\n-0\n+1\n+a.pfb " + xlfd("a") + "\n");
    EXPECT_EQ(check({current.path(), current.path()}).status, 0);

    fs::create_directory(unreadable / "fonts.scale");
    const Result folder = check({unreadable.path()});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.out, "");
    EXPECT_EQ(folder.err, "t1xlfd-scale: " + unreadable / "fonts.scale" + ": not a regular file\n");
}

// Control bytes are escaped wherever a name reaches the terminal: C0, DEL and the C1 bytes
// 0x80-0x9F, on which an 8-bit terminal acts (0x9D sets the window title); where the output
// is UTF-8, a well-formed UTF-8 character from U+00A0 on is kept whole, and the C1
// controls written in UTF-8 are escaped too.
TEST(Messages, ControlBytesAreEscapedTheC1OnesToo) {
    const struct {
        const char* label;
        std::string text;
        std::string eightBit;
        std::string utf8;
    } cases[] = {
        {"C0 and backslash", "a\nb\tc\rd\\e\x01", "a\\nb\\tc\\rd\\\\e\\001", "a\\nb\\tc\\rd\\\\e\\001"},
        {"escape sequence", "\x1b]0;t\x07", "\\033]0;t\\007", "\\033]0;t\\007"},
        {"DEL", "\x7f", "\\177", "\\177"},
        {"C1 title",
         "\x9d"
         "0;pwned\x9c",
         "\\2350;pwned\\234", "\\2350;pwned\\234"},
        {"C1 bounds", "\x80\x85\x9b\x9f", "\\200\\205\\233\\237", "\\200\\205\\233\\237"},
        {"Latin-1 letters", "caf\xe9 \xa0\xff", "caf\xe9 \xa0\xff", "caf\xe9 \xa0\xff"},
        {"UTF-8 without C1 bytes", "caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"UTF-8 Cyrillic er", "\xd1\x80", "\xd1\\200", "\xd1\x80"},
        {"UTF-8 g circumflex",
         "\xc4\x9d"
         "0;t",
         "\xc4\\2350;t",
         "\xc4\x9d"
         "0;t"},
        {"UTF-8 four bytes", "\xf0\x9f\x98\x80", "\xf0\\237\\230\\200", "\xf0\x9f\x98\x80"},
        {"U+009B in UTF-8",
         "\xc2\x9b"
         "2J",
         "\xc2\\2332J", "\xc2\\2332J"},
        {"overlong", "\xe0\x80\x9b", "\xe0\\200\\233", "\xe0\\200\\233"},
        {"surrogate", "\xed\xa0\x80", "\xed\xa0\\200", "\xed\xa0\\200"},
        {"cut at the end", "\xe2\x82", "\xe2\\202", "\xe2\\202"},
        {"lone continuation", "\x9d\xa9", "\\235\xa9", "\\235\xa9"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\xf4\\220\\200\\200", "\xf4\\220\\200\\200"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t1xlfd::escapeControlBytes(c.text, false), c.eightBit) << c.label;
        EXPECT_EQ(t1xlfd::escapeControlBytes(c.text, true), c.utf8) << c.label;
    }
}

// The character set of the output is the environment's locale, as the C library picks it.
TEST(Messages, TheEnvironmentsLocaleSaysWhetherTheOutputIsUtf8) {
    TempDir dir;
    const std::string name = "x\xc4\x9d\x9d.pfb";
    dir.write(name, "not a font\n");
    const struct {
        std::vector<std::pair<const char*, const char*>> variables;
        std::string shown;
    } cases[] = {
        {{{"LC_ALL", "C"}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C.UTF-8"}}, "x\xc4\\235\\235.pfb"},
        {{{"LC_ALL", "C.UTF-8"}, {"LC_CTYPE", "C"}, {"LANG", "C"}}, "x\xc4\x9d\\235.pfb"},
        {{{"LC_ALL", ""}, {"LC_CTYPE", "en_US.utf8"}, {"LANG", "C"}}, "x\xc4\x9d\\235.pfb"},
        {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "de_DE.UTF-8@euro"}}, "x\xc4\x9d\\235.pfb"},
        {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "de_DE.ISO-8859-1"}}, "x\xc4\\235\\235.pfb"},
        {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", ""}}, "x\xc4\\235\\235.pfb"},
    };
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        saved.emplace_back(variable, value ? std::optional<std::string>(value) : std::nullopt);
    }
    for (const auto& c : cases) {
        std::string label;
        for (const auto& [variable, value] : c.variables) {
            ::setenv(variable, value, 1);
            label += std::string(variable) + "=" + value + " ";
        }
        const Result r = scale({dir.path()});
        EXPECT_NE(r.err.find(dir / c.shown + ": "), std::string::npos) << label << r.err;
    }
    for (const auto& [variable, value] : saved) {
        if (value)
            ::setenv(variable.c_str(), value->c_str(), 1);
        else
            ::unsetenv(variable.c_str());
    }
}

// Whatever fonts.scale is or leads to, --check reads no more than a bound past the size of
// the index that would be written, and shows only index lines of it: a file far larger is
// different without being read, and lines of any other file are counted.
TEST(Check, OldIndexIsReadWithinABoundAndShownOnlyAsIndexLines) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    dir.write("b\033]0;title\a.pfb", font("B"));
    const std::string wanted = scale({"-o", "-", dir.path()}).out;
    const std::string header = "--- " + dir.path() + "/fonts.scale\n";
    const std::string escaped = "+b\\033]0;title\\007.pfb " + xlfd("b") + "\n";
    TempDir elsewhere;
    const std::string secret = elsewhere / "secret";
    elsewhere.write("secret", "root:$6$salt$hash:19000:0:99999:7:::\nkey value\n");
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"sparse 4 GiB",
         [&] {
             dir.write("fonts.scale", "");
             ASSERT_EQ(truncate((dir / "fonts.scale").c_str(), off_t{4} << 30), 0);
         },
         header + "\\ 4294967296 bytes, more than twice the " + std::to_string(wanted.size()) +
             " bytes that would be written: not compared line by line\n"},
        {"a link to a file only root may read",
         [&] {
             fs::remove(dir / "fonts.scale");
             fs::create_symlink(secret, dir / "fonts.scale");
         },
         header + "+2\n+a.pfb " + xlfd("a") + "\n" + escaped + "\\ 2 lines of the file not shown: no index lines\n"},
    };
    for (const Case& c : cases) {
        c.make();
        Invocation run;
        run.args = latin1Only({"--check", dir.path()});
        run.measureMemory = true;
        const Result r = runProgram(T1XLFD_SCALE_BIN, run);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_LT(r.maxRssKiB, 64 << 10) << c.name;
    }
}

struct FailureCase {
    const char* name;
    std::vector<std::string> args;  // "DIR" stands for a folder holding one font
    std::string message;            // expected within standard error
};

TEST(Failures, ExitWithOneAndKeepTheOldIndex) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    dir.write("plain", "x");
    fs::create_directory(dir / "folder");
    const std::vector<FailureCase> cases = {
        {"missing folder", {dir / "nothere"}, dir / "nothere: cannot read the folder: No such file"},
        {"folder is a file", {dir / "plain"}, dir / "plain: cannot read the folder: Not a directory"},
        {"target folder missing", {"-o", dir / "no/fonts.scale", dir.path()}, dir / "no/fonts.scale: cannot create"},
    };
    for (const FailureCase& c : cases) {
        const Result r = scale(c.args);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find("t1xlfd-scale: " + c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name;
    }
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"a.pfb", "folder", "plain"}));

    // A character device is written into, never renamed over.
    const Result device = scale({"-o", "/dev/null", dir.path()});
    EXPECT_EQ(device.status, 0) << device.err;
    EXPECT_EQ(device.err, "");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(Failures, FullStandardOutput) {
    TempDir dir;
    Invocation run;
    run.args = latin1Only({"-o", "-", dir.path()});
    run.stdoutMode = testing_support::Stream::DevFull;
    const Result r = runProgram(T1XLFD_SCALE_BIN, run);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("t1xlfd-scale: -: cannot write"), std::string::npos) << r.err;
}

// Runs t1xlfd-scale on dir and sends it a signal after the given time, unless it ended.
Result signalScaleAfter(const std::string& dir, int signal, long nanoseconds) {
    Invocation run;
    run.args = latin1Only({dir});
    run.signal = signal;
    run.signalAfterNanoseconds = nanoseconds;
    return runProgram(T1XLFD_SCALE_BIN, run);
}

// Whether the file system of folder has files without a name (O_TMPFILE).
bool hasUnnamedFiles(const std::string& folder) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Removes the temporary files a run left, and returns their texts.
std::vector<std::string> takeTemporaryFiles(const TempDir& dir) {
    std::vector<std::string> texts;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind(".fonts.scale.", 0) != 0) continue;
        texts.push_back(readFile(entry.path()));
        fs::remove(entry.path());
    }
    return texts;
}

// Whenever the run dies, fonts.scale is the old index or the whole new one, never a part.
// Where the file system has files without a name, SIGKILL leaves no part of an index either:
// only one killed in the instant between naming the finished file and renaming it leaves
// that file, whole.
TEST(Interrupted, KilledAtAnyMomentLeavesOldOrNewIndex) {
    TempDir dir;
    const std::string padding(4000, ' ');
    for (int i = 0; i < 400; ++i) {
        dir.write(testing_support::numbered("font", i) + ".pfb",
                  font(testing_support::numbered("Family", i)) + padding);
    }
    const std::string oldIndex = "1\nold.pfb -old-old-medium-r-normal" + kTail + "\n";
    const Result reference = scale({"-o", "-", dir.path()});
    ASSERT_EQ(reference.status, 0);
    const std::string newIndex = reference.out;

    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    ASSERT_EQ(scale({dir.path()}).status, 0);
    clock_gettime(CLOCK_MONOTONIC, &end);
    const long runNanoseconds = (end.tv_sec - start.tv_sec) * 1000000000L + (end.tv_nsec - start.tv_nsec);

    int killedDuringRun = 0;
    int sawOld = 0;
    int sawNew = 0;
    int leftBehind = 0;
    const bool unnamed = hasUnnamedFiles(dir.path());
    constexpr int kMoments = 150;
    for (int moment = 0; moment < kMoments; ++moment) {
        dir.write("fonts.scale", oldIndex);
        killedDuringRun +=
            signalScaleAfter(dir.path(), SIGKILL, runNanoseconds * 3 / 2 * moment / kMoments).status == 128 + SIGKILL;
        const std::string left = readFile(dir / "fonts.scale");
        ASSERT_TRUE(left == oldIndex || left == newIndex) << "moment " << moment << ": " << left.substr(0, 200);
        sawOld += left == oldIndex;
        sawNew += left == newIndex;
        for (const std::string& text : takeTemporaryFiles(dir)) {
            ++leftBehind;
            if (unnamed) {
                EXPECT_EQ(text, newIndex) << "moment " << moment << ": a part was left behind";
            }
        }
    }
    EXPECT_GT(killedDuringRun, 0);
    std::cout << "killed " << killedDuringRun << " of " << kMoments << " runs early; old index left " << sawOld
              << " times, new " << sawNew << " times; a temporary file " << leftBehind << " times"
              << (unnamed ? "" : " (this file system has no unnamed files)") << "\n";
}

std::vector<std::string> temporaryFilesIn(const std::string& folder) {
    std::vector<std::string> left;
    for (const std::string& name : filesIn(folder)) {
        if (name.rfind(".fonts.scale.", 0) == 0) left.push_back(name);
    }
    return left;
}

// SIGINT, SIGTERM and SIGHUP end a run by that signal or let it finish, and never leave a
// temporary file behind; the index is the old one or the whole new one.
TEST(Interrupted, TerminationSignalsLeaveNoTemporaryFile) {
    TempDir dir;
    for (int i = 0; i < 400; ++i)
        dir.write(testing_support::numbered("font", i) + ".pfb", font(testing_support::numbered("Family", i)));
    const std::string oldIndex = "1\nold.pfb -old-old-medium-r-normal" + kTail + "\n";
    const std::string newIndex = scale({"-o", "-", dir.path()}).out;
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    ASSERT_EQ(scale({dir.path()}).status, 0);
    clock_gettime(CLOCK_MONOTONIC, &end);
    const long runNanoseconds = (end.tv_sec - start.tv_sec) * 1000000000L + (end.tv_nsec - start.tv_nsec);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        int ended = 0;
        constexpr int kMoments = 40;
        for (int moment = 0; moment < kMoments; ++moment) {
            dir.write("fonts.scale", oldIndex);
            const Result r = signalScaleAfter(dir.path(), signal, runNanoseconds * 3 / 2 * moment / kMoments);
            ASSERT_TRUE(r.status == 0 || r.status == 128 + signal) << "signal " << signal << ": " << r.status;
            ended += r.status == 128 + signal;
            ASSERT_EQ(temporaryFilesIn(dir.path()), std::vector<std::string>{}) << "signal " << signal;
            const std::string left = readFile(dir / "fonts.scale");
            ASSERT_TRUE(left == oldIndex || left == newIndex) << "signal " << signal << ", moment " << moment;
        }
        EXPECT_GT(ended, 0) << "signal " << signal;
    }
}

TEST(Target, ExistingIndexKeepsModeAndOwner) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    dir.write("fonts.scale", "0\n");
    ASSERT_EQ(chmod((dir / "fonts.scale").c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown((dir / "fonts.scale").c_str(), 65534, 65534), 0);
    }
    const mode_t oldMask = umask(077);
    const Result r = scale({dir.path()});
    umask(oldMask);
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat info {};
    ASSERT_EQ(stat((dir / "fonts.scale").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
    }
    EXPECT_EQ(readFile(dir / "fonts.scale"), "1\na.pfb " + xlfd("a") + "\n");
}

// The index is written through a symbolic link (chains and relative ones too): the link stays
// and its final target gets the new index, replaced atomically beside it.
TEST(Target, SymbolicLinkIsWrittenThrough) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    fs::create_directory(dir / "real");
    dir.write("real/index", "old\n");
    fs::create_symlink("real/index", dir / "middle");
    fs::create_symlink(dir / "middle", dir / "fonts.scale");
    ASSERT_EQ(scale({dir.path()}).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "fonts.scale"));
    EXPECT_TRUE(fs::is_symlink(dir / "middle"));
    EXPECT_EQ(readFile(dir / "real/index"), "1\na.pfb " + xlfd("a") + "\n");
    EXPECT_EQ(filesIn(dir / "real"), std::vector<std::string>{"index"});

    fs::create_symlink(dir / "real/new", dir / "dangling");  // a link to a file still to come
    ASSERT_EQ(scale({"-o", dir / "dangling", dir.path()}).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_EQ(readFile(dir / "real/new"), readFile(dir / "real/index"));
}

TEST(Target, LongestFileNameStillGetsATemporaryFile) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    for (const std::size_t length : {248u, 255u}) {
        const std::string target = dir / std::string(length, 'i');
        const Result r = scale({"-o", target, dir.path()});
        EXPECT_EQ(r.status, 0) << length << ": " << r.err;
        EXPECT_EQ(readFile(target), "1\na.pfb " + xlfd("a") + "\n");
    }
}

// "t1xlfd-scale -o - DIR | head -c 1": a reader that goes away early ends the run quietly,
// as a tool of a pipeline ends: by SIGPIPE where the run was given it at its default, else
// with status 1. Whatever writes to standard output.
TEST(Output, AReaderThatClosesThePipeEndsTheRunQuietly) {
    TempDir dir;
    for (int i = 0; i < 3000; ++i)
        dir.write(testing_support::numbered("f", i) + ".pfb", font(testing_support::numbered("F", i)));
    const std::string program = std::string(T1XLFD_SCALE_BIN) + " -c iso8859-1 ";
    for (const std::string& command : {program + "-o - " + dir.path(), program + "--explain " + dir.path(),
                                       program + "--check -o " + dir / "missing " + dir.path()}) {
        // The tests ignore SIGPIPE, and so would the program they start: env gives it back.
        for (const auto& [start, status] :
             {std::pair{std::string("env --default-signal=PIPE "), "141"}, std::pair{std::string(), "1"}}) {
            const Result r =
                runProgram("/bin/bash", {"-c", start + command + " | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}"}, "");
            EXPECT_EQ(r.out, std::string(status) + "\n") << start << command;
            EXPECT_EQ(r.err, "") << start << command;
        }
    }
}

// Output asked for on standard output and not written there, because it was closed when the
// run started or a write fails (/dev/full), is a failure: one line, status 1. What is
// written into a folder does not depend on standard output.
TEST(Output, WhatCannotBeWrittenToStandardOutputIsStatusOne) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    dir.write("fonts.scale", "1\nold.pfb -old-old-medium-r-normal--0-0-0-0-p-0-iso8859-1\n");
    const std::vector<std::vector<std::string>> jobs = {
        {"-o", "-", dir.path()},
        {"--explain", dir.path()},
        {"--list-encodings", dir.path()},
        {"--check", dir.path()},  // the index differs: the difference is what was asked
        {"--help"},
        {"--version"},
    };
    using testing_support::Stream;
    for (const auto& [stream, why] : {std::pair{Stream::Closed, std::string("standard output is closed")},
                                      std::pair{Stream::DevFull, std::string("No space left on device")}}) {
        for (const std::vector<std::string>& args : jobs) {
            Invocation run;
            run.args = latin1Only(args);
            run.stdoutMode = stream;
            const Result r = runProgram(T1XLFD_SCALE_BIN, run);
            EXPECT_EQ(r.status, 1) << args[0] << ": " << why;
            EXPECT_EQ(r.err, "t1xlfd-scale: -: cannot write: " + why + "\n") << args[0];
        }
    }
    EXPECT_EQ(readFile(dir / "fonts.scale"), "1\nold.pfb -old-old-medium-r-normal--0-0-0-0-p-0-iso8859-1\n");
    // Writing the index itself asks nothing of standard output.
    Invocation index;
    index.args = latin1Only({dir.path()});
    index.stdoutMode = Stream::Closed;
    const Result written = runProgram(T1XLFD_SCALE_BIN, index);
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(readFile(dir / "fonts.scale"), scale({"-o", "-", dir.path()}).out);
}

// -x that leaves out every font of a folder says so, not that the folder has none.
TEST(Messages, ExcludingEveryFontIsToldAsSuch) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    dir.write("b.PFB", font("B"));
    for (const auto& [args, said] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-x", ".pfb"}, "-x left out all 2 of this folder (.pfa, .pfb)"},
             {{"-x", ".PFB"}, "-x left out all 2 of this folder (.pfa, .pfb)"},
             {{"-x", "b.pfb"}, ""},  // a.pfb is left: nothing to say
         }) {
        std::vector<std::string> line = args;
        line.insert(line.end(), {"-o", "-", dir.path()});
        const Result r = scale(line);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, said.empty() ? ""
                                      : "t1xlfd-scale: " + dir.path() + ": no Type 1 fonts to index: " + said +
                                            "; the index lists none\n")
            << args[1];
    }
    std::filesystem::remove(dir / "b.PFB");
    EXPECT_EQ(
        scale({"-x", ".pfb", "-o", "-", dir.path()}).err,
        "t1xlfd-scale: " + dir.path() +
            ": no Type 1 fonts to index: -x left out the one of this folder (.pfa, .pfb); the index lists none\n");
}

// --check reads the folder's fonts.alias as the X server does and names each alias whose
// target the index would not hold: such an alias opens nothing, and a wildcard a client
// asks for can stop at it. The file itself is only read.
TEST(Check, NamesTheAliasesWhoseTargetTheIndexDoesNotHold) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    const Result wanted = scale({"-o", "-", dir.path()});
    ASSERT_EQ(wanted.status, 0);
    dir.write("fonts.scale", wanted.out);
    const std::string name =
        wanted.out.substr(wanted.out.find(' ', 2) + 1, wanted.out.find('\n', 2) - wanted.out.find(' ', 2) - 1);
    std::string sized = name;
    sized.replace(sized.find("-0-0-0-0-"), 9, "-12-120-75-75-");  // the scalable entry serves it
    const std::string aliases =
        "! aliases of the test's\n"
        "plain " +
        name +
        "\n"
        "sized \"" +
        sized +
        "\"\n"
        "pattern -*-a-*\n"
        "chained plain\n"
        "Missing -nobody-nothing-medium-r-normal--0-0-0-0-p-0-iso8859-1\n"
        "\"bell\\\x07\" -x-\x07-*\n";
    dir.write("fonts.alias", aliases);
    const Result r = scale({"--check", dir.path()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "--- " + dir / "fonts.alias" +
                  "\n"
                  "\\ line 6: the alias missing leads to -nobody-nothing-medium-r-normal--0-0-0-0-p-0-iso8859-1, "
                  "which the index does not hold\n"
                  "\\ line 7: the alias bell\\007 leads to -x-\\007-*, which the index does not hold\n");
    EXPECT_EQ(readFile(dir / "fonts.alias"), aliases);

    // A line the server refuses makes it refuse the whole file, and the folder with it.
    dir.write("fonts.alias", "plain " + name + "\nalone\n");
    const Result refused = scale({"--check", dir.path()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "--- " + dir / "fonts.alias" +
                               "\n"
                               "\\ line 2: an alias without a target: the X server refuses this file, and with it "
                               "every font of the folder\n");

    // Every target held: the check passes, as without a fonts.alias.
    dir.write("fonts.alias", "plain " + name + "\nFILE_NAMES_ALIASES\n");
    EXPECT_EQ(scale({"--check", dir.path()}).status, 0);
    fs::remove(dir / "fonts.alias");
    EXPECT_EQ(scale({"--check", dir.path()}).status, 0);

    // Only a regular file is read: anything else is looked at, not opened.
    for (const auto& [what, make] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", dir / "fonts.alias"); }},
             {"a FIFO", [&] { ASSERT_EQ(mkfifo((dir / "fonts.alias").c_str(), 0644), 0); }},
             {"a folder", [&] { fs::create_directory(dir / "fonts.alias"); }}}) {
        make();
        const Result odd = scale({"--check", dir.path()});
        EXPECT_EQ(odd.status, 1) << what;
        EXPECT_EQ(odd.out, "") << what;
        EXPECT_EQ(odd.err, "t1xlfd-scale: " + dir / "fonts.alias" + ": not a regular file; not checked\n") << what;
        fs::remove(dir / "fonts.alias");
    }
    // Reading is bounded: a file longer than any fonts.alias is not read.
    {
        const int fd = open((dir / "fonts.alias").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);  // 1 GiB, sparse
        close(fd);
    }
    const Result huge = scale({"--check", dir.path()});
    EXPECT_EQ(huge.status, 1);
    EXPECT_EQ(huge.err,
              "t1xlfd-scale: " + dir / "fonts.alias" + ": longer than 4 MiB, which no fonts.alias is; not checked\n");
}

// The X server decides by content; so does t1xlfd-scale, and it does not read a huge file
// that does not start like a font.
TEST(Content, HugeFileThatIsNoFontIsPassedOverAtOnce) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    {
        const int fd = open((dir / "huge.pfb").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t{20} << 30), 0);  // 20 GiB, sparse
        close(fd);
    }
    std::string pfbStart = "\x80\x01";
    pfbStart += std::string("\x00\x00\x10\x00", 4);
    dir.write("bigpfb.pfb", pfbStart);
    {
        const int fd = open((dir / "bigpfb.pfb").c_str(), O_WRONLY);
        ASSERT_EQ(ftruncate(fd, off_t{1} << 32), 0);
        close(fd);
    }
    const Result r = scale({"-o", "-", dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1\na.pfb " + xlfd("a") + "\n");
    EXPECT_NE(r.err.find(dir / "huge.pfb: not a Type 1 font"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(dir / "bigpfb.pfb: larger than 64 MiB"), std::string::npos) << r.err;
}

TEST(Content, EachRuleBrokenIsNamed) {
    TempDir dir;
    const std::string cut = "%!PS-AdobeFont-1.0\n/FamilyName (A) readonly def\n";
    dir.write("cut.pfa", cut);
    dir.write("long.pfa", cut + std::string(5u << 20, ' ') + "currentfile eexec\n");
    dir.write("nosegment.pfb", std::string("\x80\x01\x05\x00\x00\x00/A eexec", 14));
    dir.write("lying.pfb", std::string("\x80\x01\xff\x00\x00\x00/FamilyName (A) eexec\n", 28));
    dir.write("binary.pfb", std::string("\x00\x01\x02/FamilyName (A) eexec\n", 25));
    // A header that names the font, but glyphs the X server could not read.
    const std::string whole = font("Whole");
    dir.write("truncated.pfa", whole.substr(0, whole.size() * 3 / 4));
    const Result r = scale({"-o", "-", dir.path()});
    EXPECT_EQ(r.out, "0\n");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 6) << r.err;
    EXPECT_NE(r.err.find("t1xlfd-scale: " + dir / "truncated.pfa: "), std::string::npos) << r.err;
    for (const std::string expected :
         {"cut.pfa: no \"eexec\": the header ends first", "long.pfa: no \"eexec\" within the first 4 MiB",
          "nosegment.pfb: no \"eexec\" in the text of the first PFB segment",
          "lying.pfb: the first PFB segment runs past the end of the file",
          "binary.pfb: not a Type 1 font: it starts with neither a PFB segment header nor \"%!\""}) {
        EXPECT_NE(r.err.find("t1xlfd-scale: " + dir / expected + "\n"), std::string::npos) << expected << "\n" << r.err;
    }
}

// A file name may hold any byte but '/' and NUL; a message about it is still one line.
TEST(Messages, ControlBytesInFileNamesAreEscaped) {
    TempDir dir;
    dir.write("new\nline.pfb", "no font");
    dir.write("bell\a\\.pfa", "no font");
    const Result r = scale({"-o", "-", dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "t1xlfd-scale: " + dir.path() +
                         "/bell\\007\\\\.pfa: not a Type 1 font: it starts with neither a PFB "
                         "segment header nor \"%!\"\n"
                         "t1xlfd-scale: " +
                         dir.path() +
                         "/new\\nline.pfb: file name holds white space, which a "
                         "fonts.scale entry cannot carry\n");
}

// A small file system of its own, mounted for one test; needs root.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& path) : path_(path) {
        fs::create_directory(path_);
        mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=256k") == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    bool makeReadOnly() const {
        return mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=256k") == 0;
    }

private:
    std::string path_;
    bool mounted_ = false;
    std::string error_;
};

TEST(Failures, FullOrReadOnlyFileSystemKeepsOldIndex) {
    TempDir scratch;
    const std::string dir = scratch / "small";
    SmallFileSystem small(dir);
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << small.error();

    const std::string oldIndex = "1\nold.pfb -old-old-medium-r-normal" + kTail + "\n";
    std::ofstream(dir + "/fonts.scale") << oldIndex;
    for (int i = 0; i < 5; ++i)
        std::ofstream(dir + testing_support::numbered("/f", i) + ".pfb") << font(testing_support::numbered("F", i));
    {
        // Fill what is left, a block at a time, until the file system refuses.
        const int filler = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(filler, 0);
        const std::string block(4096, 'x');
        while (write(filler, block.data(), block.size()) > 0) {
        }
        close(filler);
    }
    const Result full = scale({dir});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "t1xlfd-scale: " + dir + "/fonts.scale: cannot write: No space left on device\n");
    EXPECT_EQ(readFile(dir + "/fonts.scale"), oldIndex);

    fs::remove(dir + "/filler");
    ASSERT_TRUE(small.makeReadOnly());
    const Result readOnly = scale({dir});
    EXPECT_EQ(readOnly.status, 1);
    EXPECT_EQ(readOnly.err, "t1xlfd-scale: " + dir +
                                "/fonts.scale: not replaced: cannot open it for writing: Read-only file system\n");
    EXPECT_EQ(readFile(dir + "/fonts.scale"), oldIndex);

    EXPECT_EQ(filesIn(dir).size(), 6u) << "a temporary file was left behind";
}

}  // namespace

namespace {

// A whole font with the given glyphs and, when given, an encoding vector of its own.
std::string fontWith(const std::string& family, std::vector<std::string> glyphs,
                     std::vector<std::pair<int, std::string>> ownEncoding = {}) {
    t1xlfd::testing::Type1Recipe recipe;
    recipe.container = t1xlfd::testing::Container::Pfb;
    recipe.familyName = family;
    recipe.fontName = "Test-" + family;
    recipe.glyphs = std::move(glyphs);
    recipe.ownEncoding = std::move(ownEncoding);
    const std::vector<unsigned char> bytes = t1xlfd::testing::buildFont(recipe);
    return std::string(bytes.begin(), bytes.end());
}

// The registry-encodings listed for FILE, in index order.
std::vector<std::string> encodingsOf(const std::string& index, const std::string& file) {
    std::vector<std::string> found;
    std::istringstream lines(index);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(file + " ", 0) != 0) continue;
        const std::size_t last = line.rfind('-');
        found.push_back(line.substr(line.rfind('-', last - 1) + 1));
    }
    return found;
}

bool has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Every encoding, header names alone.
Result scaleAll(std::vector<std::string> args) {
    args.insert(args.begin(), "--header-names");
    return runProgram(T1XLFD_SCALE_BIN, std::move(args), "");
}

TEST(Encodings, EachFontUnderWhatItCovers) {
    TempDir dir;
    dir.write("latin.pfa", font("Latin"));
    dir.write("ab.pfb", fontWith("AB", {".notdef", "A", "B"}));
    dir.write("own.pfb", fontWith("Own", {".notdef", "qx1", "qx2"}, {{33, "qx1"}, {34, "qx2"}}));
    dir.write("none.pfb", fontWith("None", {".notdef", "qx1", "qx2"}));
    const Result r = scaleAll({"-o", "-", dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto latin = encodingsOf(r.out, "latin.pfa");
    EXPECT_TRUE(has(latin, "iso8859-1") && has(latin, "iso10646-1")) << r.out;
    EXPECT_FALSE(has(latin, "iso8859-2") || has(latin, "adobe-fontspecific")) << r.out;
    // Two glyphs: Unicode only, since no 8-bit encoding is covered in full.
    EXPECT_EQ(encodingsOf(r.out, "ab.pfb"), std::vector<std::string>{"iso10646-1"});
    // Names that map to no Unicode: only the font's own vector shows them.
    EXPECT_EQ(encodingsOf(r.out, "own.pfb"), std::vector<std::string>{"adobe-fontspecific"});
    EXPECT_EQ(encodingsOf(r.out, "none.pfb"), std::vector<std::string>{});
    EXPECT_NE(r.err.find(dir / "none.pfb: covers none of the encodings the index lists"), std::string::npos) << r.err;
}

TEST(Encodings, OptionsLimitWhatIsListed) {
    TempDir dir;
    dir.write("latin.pfa", font("Latin"));
    dir.write("ab.pfb", fontWith("AB", {".notdef", "A", "B"}));
    dir.write("skip.PFB.bak.pfb", fontWith("Skip", {".notdef", "A"}));

    const Result noUnicode = scaleAll({"-u", "-x", ".bak.pfb", "-o", "-", dir.path()});
    EXPECT_FALSE(has(encodingsOf(noUnicode.out, "latin.pfa"), "iso10646-1"));
    EXPECT_TRUE(has(encodingsOf(noUnicode.out, "latin.pfa"), "iso8859-1"));
    EXPECT_EQ(encodingsOf(noUnicode.out, "ab.pfb"), std::vector<std::string>{});
    EXPECT_EQ(noUnicode.out.find("skip"), std::string::npos) << noUnicode.out;
    EXPECT_EQ(scaleAll({"-u", "-U", "-o", "-", dir.path()}).out, scaleAll({"-o", "-", dir.path()}).out);

    // A limit lists only what it names; a font that covers none of it still gets the first.
    const Result limited = scaleAll({"-c", "iso8859-2,iso8859-1", "-o", "-", dir.path()});
    EXPECT_EQ(encodingsOf(limited.out, "latin.pfa"), std::vector<std::string>{"iso8859-1"});
    EXPECT_EQ(encodingsOf(limited.out, "ab.pfb"), std::vector<std::string>{"iso8859-2"});
    // Two such fonts: one line says how many, and --explain names each.
    EXPECT_NE(limited.err.find("t1xlfd-scale: " + dir.path() +
                               ": 2 fonts cover none of the encodings asked for; listed under iso8859-2 all the "
                               "same, where some codes show no glyph (t1xlfd-scale --explain names them)\n"),
              std::string::npos)
        << limited.err;
    EXPECT_EQ(limited.err.find("ab.pfb"), std::string::npos) << limited.err;
    const Result explained = scaleAll({"--explain", "-c", "iso8859-2,iso8859-1", dir.path()});
    for (const char* file : {"ab.pfb", "skip.PFB.bak.pfb"}) {
        EXPECT_NE(explained.out.find(std::string(file) + ": note: covers none of the encodings asked for"),
                  std::string::npos)
            << file << ": " << explained.out;
    }
    // One alone is named by its own line, as it always was.
    const Result one = scaleAll({"-x", ".bak.pfb", "-c", "iso8859-2,iso8859-1", "-o", "-", dir.path()});
    EXPECT_NE(one.err.find(dir / "ab.pfb: covers none of the encodings asked for; listed under iso8859-2"),
              std::string::npos)
        << one.err;
}

// An encoding of -a or -c that cannot be listed is a mistake of the command line: a typo
// must not replace a good index with an empty one.
TEST(Encodings, AnEncodingThatCannotBeListedIsABadCommandLine) {
    TempDir dir;
    dir.write("latin.pfa", font("Latin"));
    // Files of the folder's own that are found but refused: the reason is told, not that the
    // server knows no such encoding.
    dir.write("big.enc", "STARTENCODING test-big\n");
    std::filesystem::resize_file(dir / "big.enc", 5 << 20);
    ASSERT_EQ(::mkfifo((dir / "pipe.enc").c_str(), 0600), 0);
    dir.write("encodings.dir", "2\ntest-big big.enc\ntest-pipe pipe.enc\n");
    ASSERT_EQ(scaleAll({dir.path()}).status, 0);
    const std::string good = readFile(dir / "fonts.scale");
    // A name the server does not know comes with the nearest it knows: a letter away, or
    // the name it ends in.
    const std::string list = " (t1xlfd-scale --list-encodings lists the encodings a run checks)";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-a", "test-big"}, "encoding test-big: " + dir / "big.enc" + ": longer than 4 MiB; not read" + list},
        {{"-c", "test-pipe"}, "encoding test-pipe: " + dir / "pipe.enc" + ": not a regular file; not read" + list},
        {{"-c", "iso8859_1"},
         "encoding iso8859_1: the X server knows no such encoding; did you mean 'iso8859-1'?" + list},
        {{"-c", "iso8859-1,koi8r"},
         "encoding koi8r: the X server knows no such encoding; did you mean 'koi8-r'?" + list},
        {{"-a", "KOI8"},
         "encoding KOI8: the X server knows no such encoding; did you mean 'koi8-e', 'koi8-r' or 'koi8-u'?" + list},
        {{"-a", "cp1251"},
         "encoding cp1251: the X server knows no such encoding; did you mean 'microsoft-cp1251'?" + list},
        {{"-a", "no-such-encoding"}, "encoding no-such-encoding: the X server knows no such encoding" + list},
        {{"-c", "iso8859-1,big5.eten-0"}, "encoding big5.eten-0: not an 8-bit encoding" + list},
        {{"-u", "-c", "iso10646-1"}, "options '-u' and '-c iso10646-1' contradict each other"},
    };
    for (const auto& [options, message] : cases) {
        std::vector<std::string> args = options;
        args.push_back(dir.path());
        const Result r = scaleAll(args);
        EXPECT_EQ(r.status, 2) << message;
        EXPECT_EQ(r.err, "t1xlfd-scale: " + message + "\nTry 't1xlfd-scale --help' for more information.\n");
        EXPECT_EQ(readFile(dir / "fonts.scale"), good) << message;
    }
}

// FONT_ENCODINGS_DIRECTORY that names no file leaves the run with the built-in encodings
// and the folder's: one line says so, once for all folders, and the run goes on.
TEST(Encodings, AVariableThatNamesNoFileIsNamedOnce) {
    TempDir a, b;
    a.write("latin.pfa", font("Latin"));
    b.write("latin.pfa", font("Latin"));
    const std::string unheard = "; only the built-in encodings and those of each folder's encodings.dir are checked\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {a / "none/encodings.dir", "t1xlfd-scale: " + a.path() +
                                       "/none/encodings.dir: FONT_ENCODINGS_DIRECTORY "
                                       "names no such file" +
                                       unheard},
        {"", "t1xlfd-scale: FONT_ENCODINGS_DIRECTORY is empty" + unheard},
    };
    for (const auto& [value, line] : cases) {
        ASSERT_EQ(::setenv("FONT_ENCODINGS_DIRECTORY", value.c_str(), 1), 0);
        const Result r = scaleAll({a.path(), b.path()});
        const Result listed = scaleAll({"--list-encodings", a.path()});
        ::unsetenv("FONT_ENCODINGS_DIRECTORY");
        EXPECT_EQ(r.status, 0) << value;
        EXPECT_EQ(r.err, line);
        EXPECT_EQ(listed.err, line);
        EXPECT_EQ(listed.out.find(": from "), std::string::npos) << "no encodings.dir was read: " << listed.out;
        EXPECT_NE(listed.out.find(": encoding koi8-r: built in\n"), std::string::npos) << listed.out;
    }
}

// T1XLFD_STATS=1 prints each folder's phases on standard error, from listing the folder to
// the index written, and changes nothing else; any other value prints nothing.
TEST(Phases, TimedOnRequestWithTheSameIndexAndStatus) {
    TempDir dir;
    for (int i = 0; i < 40; ++i) {
        dir.write(testing_support::numbered("f", i) + ".pfa", font(testing_support::numbered("F", i)));
    }
    const Result plain = scaleAll({"-o", "-", dir.path()});
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(plain.err, "");
    const std::vector<std::string> writing = {"the new file written", "the new file synced", "the folder synced",
                                              "the index out"};
    for (const char* value : {"1", "0", "yes"}) {
        ASSERT_EQ(::setenv("T1XLFD_STATS", value, 1), 0);
        const Result streamed = scaleAll({"-o", "-", dir.path()});
        const Result written = scaleAll({dir.path()});
        ::unsetenv("T1XLFD_STATS");
        EXPECT_EQ(streamed.out, plain.out) << value;
        EXPECT_EQ(streamed.status, 0) << value;
        EXPECT_EQ(written.status, 0) << value;
        EXPECT_EQ(readFile(dir / "fonts.scale"), plain.out) << value;
        if (std::string(value) != "1") {
            EXPECT_EQ(streamed.err + written.err, "") << value;
            continue;
        }
        const std::string header = "t1xlfd-scale: " + dir.path() + ": phases (ms since indexing it began)\n";
        ASSERT_TRUE(written.err.starts_with(header)) << written.err;
        // The phases in order, each a name and a time; writing a file adds its own steps.
        std::size_t at = 0;
        for (const std::string& phase : {std::string("listed and sorted"), std::string("the encodings loaded"),
                                         std::string("the entries made, their names decided")}) {
            at = written.err.find("  " + phase + " ", at);
            EXPECT_NE(at, std::string::npos) << phase << " in " << written.err;
        }
        // Only a file is written, synced and put in place; either way the index goes out.
        for (const std::string& phase : writing) {
            EXPECT_NE(written.err.find("  " + phase + " "), std::string::npos) << phase << " in " << written.err;
            EXPECT_EQ(streamed.err.find("  " + phase + " ") != std::string::npos, phase == "the index out")
                << phase << " in " << streamed.err;
        }
    }
}

// The Type 1 fonts a Debian package installs, as links in a folder of their own; none where
// the package is missing.
std::size_t linkPackageFonts(const std::string& package, const TempDir& dir) {
    std::size_t fonts = 0;
    for (const std::string& path : testing_support::packageType1Fonts(package)) {
        const std::string ext = std::filesystem::path(path).extension().string();
        const std::string name = std::filesystem::path(path).filename().string();
        if ((ext != ".pfb" && ext != ".pfa") || std::filesystem::exists(dir / name)) continue;
        std::filesystem::create_symlink(path, dir / name);
        ++fonts;
    }
    return fonts;
}

// The packages' text fonts under the encodings they were made for, where only signs, box
// drawing or superior figures show no glyph: t1-cyrillic's 52 box-drawing codes of koi8-r,
// culmus's Latin-1 signs in iso8859-8, Latin Modern's superior figures in iso8859-1; and the
// Hebrew fonts without Latin letters (culmus's Ellinia and Yehuda, all of culmus-fancy) under
// iso8859-8 for their Hebrew letters. With --strict none of them is. The fonts left out
// miss a letter, or the space: z003034d.pfb has no space; CaladingsCLM is a dingbat font;
// Latin Modern's math fonts have no text. Latin fonts, Cyrillic letters or not, are never
// listed under iso8859-8 for their ASCII.
TEST(Encodings, InstalledTextFontsAreListedUnderTheirEncodings) {
    struct Case {
        const char* package;
        const char* encoding;
        std::size_t fonts, listed, strict;
    };
    const Case cases[] = {
        {"t1-cyrillic", "koi8-r", 33, 32, 0},     {"culmus", "iso8859-8", 13, 12, 0},
        {"culmus-fancy", "iso8859-8", 12, 12, 0}, {"lmodern", "iso8859-1", 92, 72, 0},
        {"lmodern", "iso8859-8", 92, 0, 0},       {"t1-cyrillic", "iso8859-8", 33, 0, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (linkPackageFonts(c.package, dir) == 0) {
            if (testing_support::inCi()) ADD_FAILURE() << c.package << " is not installed";
            std::printf("[ skipped  ] %s is not installed (scripts/install-deps)\n", c.package);
            continue;
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), std::ptrdiff_t(c.fonts))
            << c.package;
        for (const bool strict : {false, true}) {
            std::vector<std::string> args = {"-c", c.encoding, "-o", "-", dir.path()};
            if (strict) args.insert(args.begin(), "--strict");
            const Result r = scaleAll(args);
            ASSERT_EQ(r.status, 0) << r.err;
            // With -c a font that covers none is listed all the same, and a message says so:
            // of one font, or one line of how many.
            const std::string allTheSame = ": covers none of the encodings asked for";
            const std::string howMany = " fonts cover none of the encodings asked for";
            std::size_t notCovered = 0;
            for (std::size_t at = 0; (at = r.err.find(allTheSame, at)) != std::string::npos; at += allTheSame.size())
                ++notCovered;
            if (const std::size_t at = r.err.find(howMany); at != std::string::npos) {
                notCovered += std::stoul(r.err.substr(r.err.rfind(' ', at - 1) + 1));
            }
            EXPECT_EQ(c.fonts - notCovered, strict ? c.strict : c.listed) << c.package << " strict " << strict;
        }
    }
}

// The glyphs of a font of one script: the letters, named as its glyph names name them, the
// digits and the space; and Latin letters where latin is set.
std::vector<std::string> scriptGlyphs(std::vector<std::string> letters, bool latin = false) {
    std::vector<std::string> glyphs = {".notdef", "space", "zero", "one",   "two",   "three",
                                       "four",    "five",  "six",  "seven", "eight", "nine"};
    glyphs.insert(glyphs.end(), letters.begin(), letters.end());
    for (char c = 'A'; latin && c <= 'Z'; ++c) glyphs.insert(glyphs.end(), {std::string(1, c), std::string(1, c + 32)});
    return glyphs;
}

// Hebrew letters by their Adobe Glyph List names (afii57664 alef .. afii57690 tav), as the
// Hebrew fonts of culmus name them; Cyrillic and Greek ones as uniXXXX.
std::vector<std::string> namedLetters(const char* prefix, unsigned first, unsigned last, unsigned base) {
    std::vector<std::string> names;
    for (unsigned n = first; n <= last; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, base == 10 ? "%s%u" : "%s%04X", prefix, n);
        names.emplace_back(name);
    }
    return names;
}

// A font of a script other than Latin is listed under the 8-bit encodings of that script when
// it shows its letters, the digits and the space, though it has no Latin letter (culmus's
// Ellinia and Yehuda, culmus-fancy); a Latin font never is, for its ASCII.
TEST(Encodings, FontsOfOneScriptUnderTheEncodingsOfTheirScript) {
    std::vector<std::string> cyrillic = namedLetters("uni", 0x0410, 0x044F, 16);
    cyrillic.insert(cyrillic.end(), {"uni0401", "uni0451"});
    std::vector<std::string> noSpace = scriptGlyphs(namedLetters("afii", 57664, 57690, 10));
    noSpace.erase(std::find(noSpace.begin(), noSpace.end(), "space"));
    std::vector<std::string> noTav = scriptGlyphs(namedLetters("afii", 57664, 57689, 10));
    TempDir dir;
    dir.write("hebrew.pfb", fontWith("Hebrew", scriptGlyphs(namedLetters("afii", 57664, 57690, 10))));
    dir.write("hebrewlatin.pfb", fontWith("HebrewLatin", scriptGlyphs(namedLetters("afii", 57664, 57690, 10), true)));
    dir.write("nospace.pfb", fontWith("NoSpace", noSpace));
    dir.write("notav.pfb", fontWith("NoTav", noTav));
    dir.write("cyrillic.pfb", fontWith("Cyrillic", scriptGlyphs(cyrillic)));
    dir.write("greek.pfb", fontWith("Greek", scriptGlyphs(namedLetters("uni", 0x0386, 0x03CE, 16))));
    dir.write("latin.pfa", font("Latin"));
    const Result r = scaleAll({"-o", "-", dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> hebrew = {"iso10646-1", "iso8859-8"};
    EXPECT_EQ(encodingsOf(r.out, "hebrew.pfb"), hebrew) << r.out;
    EXPECT_EQ(encodingsOf(r.out, "hebrewlatin.pfb"), hebrew) << r.out;  // Latin letters, not ASCII
    EXPECT_EQ(encodingsOf(r.out, "nospace.pfb"), std::vector<std::string>{"iso10646-1"}) << r.out;
    EXPECT_EQ(encodingsOf(r.out, "notav.pfb"), std::vector<std::string>{"iso10646-1"}) << r.out;
    // The Russian letters: koi8-r, not the encodings with Serbian or Ukrainian letters too.
    EXPECT_EQ(encodingsOf(r.out, "cyrillic.pfb"), (std::vector<std::string>{"iso10646-1", "koi8-r"})) << r.out;
    const auto greekUnder = encodingsOf(r.out, "greek.pfb");
    EXPECT_TRUE(has(greekUnder, "iso8859-7") && has(greekUnder, "microsoft-cp1253")) << r.out;
    EXPECT_FALSE(has(greekUnder, "koi8-r") || has(greekUnder, "iso8859-8")) << r.out;
    const auto latin = encodingsOf(r.out, "latin.pfa");
    for (const char* other : {"iso8859-8", "microsoft-cp1255", "koi8-r", "iso8859-5", "iso8859-7", "iso8859-6"})
        EXPECT_FALSE(has(latin, other)) << other << "\n" << r.out;
    // --explain says why a font that lacks Latin letters is listed all the same.
    const Result explained = scaleAll({"--explain", dir.path()});
    EXPECT_NE(explained.out.find(dir / "hebrew.pfb: listed under iso8859-8 for its Hebrew letters: "),
              std::string::npos)
        << explained.out;
    EXPECT_NE(explained.out.find(dir / "cyrillic.pfb: listed under koi8-r for its Cyrillic letters: "),
              std::string::npos)
        << explained.out;
    // --strict asks for every code: a font of one script alone is none.
    const Result strict = scaleAll({"--strict", "-o", "-", dir.path()});
    EXPECT_EQ(encodingsOf(strict.out, "hebrew.pfb"), std::vector<std::string>{"iso10646-1"}) << strict.out;
}

// A reader keeps what a list of glyph names covered for the next font with that list: a list
// one name shorter, or with one name changed, is another list.
TEST(Encodings, AListOfGlyphNamesCoversTheSameOnlyWhenItIsTheSame) {
    const std::vector<std::string> latin1 = t1xlfd::testing::latin1GlyphNames({0xA0});
    std::vector<std::string> shorter = latin1;
    shorter.pop_back();
    std::vector<std::string> changed = latin1;
    changed.back() = "uni0100";
    TempDir dir;
    dir.write("a.pfb", fontWith("A", latin1));
    dir.write("b.pfb", fontWith("B", shorter));
    dir.write("c.pfb", fontWith("C", changed));
    dir.write("d.pfb", fontWith("D", latin1));
    const Result r = scaleAll({"-j", "1", "-o", "-", dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* file : {"a.pfb", "d.pfb"}) EXPECT_TRUE(has(encodingsOf(r.out, file), "iso8859-1")) << r.out;
    for (const char* file : {"b.pfb", "c.pfb"}) EXPECT_FALSE(has(encodingsOf(r.out, file), "iso8859-1")) << r.out;
}

// Readers take fonts in any order; the index does not show it.
TEST(Encodings, SameIndexOnAnyNumberOfReaders) {
    TempDir dir;
    for (int i = 0; i < 300; ++i) {
        dir.write(testing_support::numbered("f", i) + (i % 3 ? ".pfb" : ".pfa"),
                  i % 2 ? font(testing_support::numbered("F", i % 17))
                        : fontWith(testing_support::numbered("G", i % 5), {".notdef", "A"}));
    }
    const Result one = scaleAll({"-j", "1", "-o", "-", dir.path()});
    ASSERT_EQ(one.status, 0);
    for (const char* readers : {"2", "7", "64"}) {
        const Result many = scaleAll({"-j", readers, "-o", "-", dir.path()});
        EXPECT_EQ(many.out, one.out) << readers;
        EXPECT_EQ(many.err, one.err) << readers;
    }
}

TEST(Folders, EachGetsAnIndexOfItsOwn) {
    TempDir one;
    TempDir two;
    one.write("a.pfa", font("A"));
    two.write("b.pfa", font("B"));
    const Result r = scale({one.path(), two / "missing", two.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "t1xlfd-scale: " + two / "missing" + ": cannot read the folder: No such file or directory\n");
    EXPECT_EQ(readFile(one / "fonts.scale"), "1\na.pfa " + xlfd("a") + "\n");
    EXPECT_EQ(readFile(two / "fonts.scale"), "1\nb.pfa " + xlfd("b") + "\n");
}

}  // namespace

// Fonts are read by worker processes. A worker that dies (killed here; in use, of SIGBUS
// when a font is cut short under its mapping) leaves fonts undone, which the run reads again.
namespace workers {

struct Started {
    pid_t pid = -1;
    std::string out;  // files that collect standard output and standard error
    std::string err;
};

Started start(const std::vector<std::string>& args, const TempDir& scratch, int attempt) {
    Started s;
    s.out = scratch / ("out" + std::to_string(attempt));
    s.err = scratch / ("err" + std::to_string(attempt));
    s.pid = ::fork();
    if (s.pid == 0) {
        const int out = ::open(s.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(s.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(T1XLFD_SCALE_BIN)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return s;
}

// The first worker of the run, once it has one; -1 if the run ended first.
pid_t firstWorker(pid_t run) {
    const std::string children = "/proc/" + std::to_string(run) + "/task/" + std::to_string(run) + "/children";
    for (int tries = 0; tries < 100000; ++tries) {
        std::istringstream list(readFile(children));
        pid_t worker = -1;
        if (list >> worker) return worker;
        if (::waitpid(run, nullptr, WNOHANG) != 0) return -1;
    }
    return -1;
}

int statusOf(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace workers

TEST(Workers, FontsOfAWorkerThatDiedAreReadAgain) {
    TempDir dir;
    for (int i = 0; i < 1000; ++i) {
        dir.write(testing_support::numbered("f", i) + ".pfa", font(testing_support::numbered("F", i)));
    }
    const std::vector<std::string> args = latin1Only({"-j", "2", "-o", "-", dir.path()});
    const Result whole = runProgram(T1XLFD_SCALE_BIN, args, "");
    ASSERT_EQ(whole.status, 0);
    TempDir scratch;
    int killed = 0;
    for (int attempt = 0; attempt < 20 && killed < 3; ++attempt) {
        const workers::Started run = workers::start(args, scratch, attempt);
        const pid_t worker = workers::firstWorker(run.pid);
        if (worker > 0 && ::kill(worker, SIGKILL) == 0) ++killed;
        EXPECT_EQ(workers::statusOf(run.pid), 0);
        EXPECT_EQ(readFile(run.out), whole.out) << "attempt " << attempt;
        EXPECT_EQ(readFile(run.err), whole.err) << "attempt " << attempt;
    }
    if (killed == 0) GTEST_SKIP() << "every run ended before its worker could be found";
}

// A font cut short and restored again and again while runs read it: every run ends well,
// with the font listed or named in a message, and an index whose count is its own.
TEST(Workers, AFontTruncatedWhileBeingReadNeverEndsTheRun) {
    TempDir dir;
    for (int i = 0; i < 600; ++i) {
        dir.write(testing_support::numbered("f", i) + ".pfa", font(testing_support::numbered("F", i)));
    }
    const std::string victim = dir / "f300.pfa";
    const std::string whole = readFile(victim);
    std::atomic<bool> stop{false};
    std::thread cutter([&] {
        const int fd = ::open(victim.c_str(), O_WRONLY);
        while (!stop.load()) {
            if (::ftruncate(fd, static_cast<off_t>(whole.size() / 3)) != 0) break;
            if (::pwrite(fd, whole.data(), whole.size(), 0) != static_cast<ssize_t>(whole.size())) break;
        }
        ::close(fd);
    });
    for (int run = 0; run < 25; ++run) {
        const Result r = scale({"-j", "3", "-o", "-", dir.path()});
        ASSERT_EQ(r.status, 0) << r.err;
        std::istringstream lines(r.out);
        std::string line;
        std::getline(lines, line);
        const int count = std::stoi(line);
        int entries = 0;
        bool listed = false;
        while (std::getline(lines, line)) {
            ++entries;
            listed |= line.starts_with("f300.pfa ");
        }
        EXPECT_EQ(entries, count);
        EXPECT_TRUE(listed || r.err.find("f300.pfa: ") != std::string::npos) << r.err;
        EXPECT_EQ(entries, listed ? 600 : 599);
    }
    stop = true;
    cutter.join();
}
