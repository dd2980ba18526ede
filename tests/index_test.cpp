// Indexing a folder, run as t1xlfd-scale (in-process, on installed fonts: index_reference_test.cpp).
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gzip.hpp"
#include "process.hpp"
#include "scale_support.hpp"
#include "tempdir.hpp"
#include "type1_builder.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::filesIn;
using testing_support::font;
using testing_support::gzipped;
using testing_support::Invocation;
using testing_support::kLatin1Only;
using testing_support::kTail;
using testing_support::latin1Only;
using testing_support::readFile;
using testing_support::Result;
using testing_support::runProgram;
using testing_support::scale;
using testing_support::TempDir;
using testing_support::xlfd;

// Bytewise order puts capitals first: 'A' is 0x41, 'a' 0x61 and 'b' 0x62, so A.PFB comes before
// a.Pfa and b.pfb. The order in which the files are written below is deliberately different.
TEST(Index, ListsFontsSortedBytewiseWithCount) {
    TempDir dir;
    dir.write("b.pfb", font("B"));
    // Together with a.Pfa this shows that the suffix is matched without regard to case, while the
    // file name goes into the index as it is spelled on disk.
    dir.write("A.PFB", font("Upper"));
    dir.write("a.Pfa", font("Lower"));
    dir.write("readme.txt", font("NotAFont"));
    dir.write("c.afm", font("Metrics"));
    // The font one level down must not reach the index: its X server entry would need a folder of
    // its own, and the count below stays at 3.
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
    // The full listing shows that fonts.scale is the one file the run adds, with no temporary file
    // left beside it.
    EXPECT_EQ(filesIn(dir.path()),
              (std::vector<std::string>{"A.PFB", "a.Pfa", "b.pfb", "c.afm", "deeper", "fonts.scale", "readme.txt"}));
}

// The line t1xlfd prints has the form of an index entry, file name, space, XLFD and newline, so
// the count line put before it makes a complete index for a folder with this one font.
TEST(Index, EntriesMatchSingleFontTool) {
    TempDir dir;
    const std::string sample = readFile(SAMPLE_FONT);
    dir.write("Sample.pfa", sample);
    const Result single = runProgram(T1XLFD_BIN, {"Sample.pfa"}, sample);
    const Result r = scale({"-o", "-", dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1\n" + single.out);
    // With "-o -" the index goes to standard output instead of the folder, which must be left
    // without a fonts.scale.
    EXPECT_FALSE(fs::exists(dir / "fonts.scale"));
}

// Without a /FamilyName, t1xlfd-scale takes the family from /FullName as t1xlfd does.
TEST(Index, FamilyFromTheFullNameAsTheSingleFontToolHasIt) {
    struct Case {
        const char* fontName;
        const char* fullName;
        const char* family;
    };
    // The expected text is built up in the order of this table, while the index is sorted by file
    // name. A new case must therefore go in at its bytewise place, as Brightwell, CabinCondensed
    // and FiraSans do now.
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
        // t1xlfd gets the bytes on standard input and the file name as an argument, so its line
        // already starts with the name the folder's index will use.
        const Result single = runProgram(T1XLFD_BIN, {file}, std::string(bytes.begin(), bytes.end()));
        // The pattern covers the space after the file name, the empty foundry between two hyphens,
        // and the family up to its closing hyphen. That last hyphen matters: "cabin condensed
        // semibold" would fail the second case, since the weight must not stay in the family.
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
    // No folder is among the arguments here, so the run has just its working directory to go by.
    Invocation run;
    run.workDir = dir.path();
    run.args = kLatin1Only;
    EXPECT_EQ(runProgram(T1XLFD_SCALE_BIN, run).status, 0);
    EXPECT_EQ(readFile(dir / "fonts.scale"), "1\na.pfb " + xlfd("a") + "\n");

    TempDir elsewhere;
    // Both spellings of the option are tried: "-o" with the path as the next argument, and the
    // path attached to it. Only the first needs the extra argument pushed below.
    for (const std::string& option : {std::string("-o"), std::string("-o") + (elsewhere / "idx")}) {
        std::vector<std::string> args{option};
        if (option == "-o") args.push_back(elsewhere / "out");
        args.push_back(dir.path());
        EXPECT_EQ(scale(args).status, 0) << option;
    }
    // The reference is the fonts.scale written by the run without a folder argument, so these
    // lines also show that naming the folder or the output changes nothing in the index text.
    EXPECT_EQ(readFile(elsewhere / "out"), readFile(dir / "fonts.scale"));
    EXPECT_EQ(readFile(elsewhere / "idx"), readFile(dir / "fonts.scale"));
}

// An empty folder is a valid input: the index is its count line alone, and the run succeeds.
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
    // The mask is inherited by the program started below, so fixing it at 022 makes the expected
    // mode independent of the caller's environment: 0666 without 022 is 0644. It belongs to the
    // whole test process and is put back right after the run.
    const mode_t oldMask = umask(022);
    EXPECT_EQ(scale({dir.path()}).status, 0);
    umask(oldMask);
    EXPECT_EQ(readFile(dir / "fonts.scale"), "1\na.pfb " + xlfd("a") + "\n");
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"a.pfb", "fonts.scale"}));
    // The mode is compared exactly. An index written to a private temporary file and renamed into
    // place would keep 0600 unless its mode were widened, and the X server, running as another
    // user, could not read it.
    EXPECT_EQ(fs::status(dir / "fonts.scale").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// Everything that is not a readable font with a usable name is left out, named on standard
// error, and never waited for: a FIFO or a device would hang a reader.
TEST(Index, LeavesOutWhatCannotBeNamed) {
    TempDir dir;
    dir.write("good.pfb", font("Good"));
    // Reading this to its end would go on forever, because the target supplies zero bytes without
    // limit. The link has to be judged by what it points to before its contents are read.
    fs::create_symlink("/dev/zero", dir / "zero.pfb");
    // Opening a FIFO for reading blocks until a writer appears, and none does here, so a run that
    // opened it in the ordinary way would hang the test.
    ASSERT_EQ(mkfifo((dir / "fifo.pfa").c_str(), 0644), 0);
    fs::create_directory(dir / "sub.pfb");
    fs::create_symlink(dir / "missing.pfb", dir / "dangling.pfb");
    dir.write("noeexec.pfb", "%!PS-AdobeFont-1.0\n/FamilyName (Cut) readonly def\n");
    // This one has a family and an eexec but does not begin with "%!", so it is the start of the
    // file, not its header, that rules it out.
    dir.write("text.pfa", "/FamilyName (NoSignature) readonly def currentfile eexec\n");
    dir.write("empty.pfb", "");
    // An index line ends the file name at the first space, so this name would be read back as
    // "with". The same goes for the tab in the next file.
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
    // In the tab's message the file name is expected as a backslash and a 't', not as a raw tab,
    // so that a message stays on one line whatever characters a file name holds.
    for (const std::string name :
         {"zero.pfb: not a regular file", "fifo.pfa: not a regular file", "sub.pfb: not a regular file",
          "dangling.pfb: dangling symbolic link", "noeexec.pfb: no \"eexec\": the header ends first",
          "empty.pfb: not a Type 1 font", "text.pfa: not a Type 1 font", "with space.pfb: file name holds white space",
          "tab\\there.pfa: file name holds white space"}) {
        EXPECT_NE(r.err.find("t1xlfd-scale: " + dir.path() + "/" + name), std::string::npos) << name;
    }
}

// The .t1 suffix is recognised in either case, and the two files share one message with their
// number in it. Comparing the whole of standard error shows that there is no line per file.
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
    // The font lies three levels down, yet the message is to name "deep", the subfolder directly
    // below the indexed one. The search must thus go deeper than the names it reports.
    fs::create_directories(dir / "deep/er/still");
    dir.write("deep/er/still/a.pfb", font("A"));
    fs::create_directories(dir / "urw");
    dir.write("urw/b.t1", font("B"));
    // A subfolder tree without a font must not be named, however deep it goes.
    fs::create_directories(dir / "empty/sub");
    dir.write("empty/sub/readme.txt", "no font\n");
    // A link to a folder counts like the folder, so the same font makes both "deep" and "linked"
    // appear in the message.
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
    // Without fonts below, the message ends after its first half. The '/' binds tighter than '+',
    // so the path is joined before the text around it.
    EXPECT_EQ(empty.err, "t1xlfd-scale: " + dir / "empty" + ": " + none + "\n");
    EXPECT_EQ(scale({dir / "deep/er/still"}).err, "") << "a folder of fonts says nothing of this";
}

// Of the three files that share a name, one.pfb comes first in index order and gets the plain name
// as well as one with an ADD_STYLE; the others get just a name with their file's stem as
// ADD_STYLE. With other.pfb, which shares nothing, that makes 2 + 1 + 1 + 1 = 5 entries for four
// files.
TEST(Index, SharedNamesGetNamesOfTheirOwn) {
    TempDir dir;
    dir.write("one.pfb", font("Same"));
    dir.write("two.pfa", font("Same"));
    dir.write("three.pfb", font("Same"));
    dir.write("other.pfb", font("Other"));
    const Result r = scale({dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "") << "a run that did its job says nothing";
    // This ends with the hyphen that opens the ADD_STYLE field, so kTail is appended below without
    // its first character; otherwise there would be one hyphen, and one field, too many.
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
    // The length is given because the literal holds NUL bytes: without it the string would end at
    // the first one and be empty.
    const std::string trueType = std::string("\0\1\0\0", 4) + pad;
    // The octal escape stops before the 'f', which is no octal digit. A hexadecimal "\x01fcp"
    // would take the 'f' and 'c' as further digits.
    const std::string pcf = "\1fcp" + pad;
    // These five and link.ttf, made below, are the 6 fonts of the message. The last has no suffix
    // at all, so it can be found by content alone.
    const std::vector<std::pair<std::string, std::string>> outline = {
        {"x.ttf", trueType},     {"y.otf", "OTTO" + pad},     {"mac.dfont", "true" + pad},
        {"c.ttc", "ttcf" + pad}, {"no-suffix", "OTTO" + pad},
    };
    // Five files, five in the message. The compressed ones have to be unpacked to be recognised,
    // and the two SNF files hold the same number in opposite byte orders.
    const std::vector<std::pair<std::string, std::string>> bitmap = {
        {"p.pcf", pcf},
        {"b.bdf", "STARTFONT 2.1\nFONT -misc-tiny-medium-r-normal--8-80-75-75-c-80-iso8859-1\n"},
        {"z.pcf.gz", gzipped(pcf + std::string(4000, 'x'))},
        {"old.snf", std::string("\0\0\0\4", 4) + pad},
        {"old.snf.gz", gzipped(std::string("\4\0\0\0", 4) + pad)},
    };
    // Near misses that must not be counted as fonts of other formats. readme.txt starts with
    // "True", which differs from the "true" of mac.dfont in case alone, and "short" ends before
    // the four bytes of "OTTO" are complete.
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
    // The link is followed and raises the count from 5 to 6. The dangling link, the folder and the
    // FIFO after it are passed over silently, unlike such entries with a Type 1 suffix, and the
    // FIFO must not block the run.
    fs::create_symlink(dir / "x.ttf", dir / "link.ttf");
    fs::create_symlink(dir / "missing.ttf", dir / "dangling.ttf");
    fs::create_directory(dir / "sub.ttf");
    ASSERT_EQ(mkfifo((dir / "fifo.ttf").c_str(), 0644), 0);

    const Result r = scale({"-x", ".skip", dir.path()});
    EXPECT_EQ(r.status, 0);
    const std::string at = "t1xlfd-scale: " + dir.path() + ": ";
    // The comparison is exact, so it fixes the order too: the messages about the folder come
    // first, then those about single files.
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

    // A second folder checks the singular wording. It holds no Type 1 font, but since fonts of
    // other formats are reported, the line about a folder without Type 1 fonts is not expected.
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
    // Five entries for four files, as x.ttf has two. The ":1:" before c.ttc picks a face of the
    // collection and is no part of the file name, so it must be set aside when the folder is
    // searched for the file, yet be kept in the entry.
    const std::vector<std::string> kept = {"x.ttf -misc-x" + tail + "iso8859-1", "x.ttf -misc-x" + tail + "iso10646-1",
                                           ":1:c.ttc -misc-c two" + tail + "iso10646-1",
                                           "p.pcf -misc-p-medium-r-normal--8-80-75-75-c-80-iso8859-1",
                                           "late.otf -misc-late" + tail + "iso8859-1"};
    const std::string oldName = "a.pfb -old-a" + tail + "iso8859-1";
    const std::string oldIndex = "7\n" + kept[0] + "\n" + kept[1] + "\ngone.ttf -misc-gone" + tail + "iso8859-1\n" +
                                 kept[2] + "\n" + oldName + "\n" + kept[3] + "\nalone.ttf\n" + kept[4] + "\n";
    // The new count is again 7, by other means: one new entry, five kept ones and the old name of
    // a.pfb. That name comes last, although it stood between kept[2] and kept[3] in the old index.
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
        // The old index has to be written anew for each pass, because the run without "-o"
        // replaces it.
        dir.write("fonts.scale", oldIndex);
        const Result r = scale(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, notes);
        EXPECT_EQ(args.size() == 1 ? readFile(dir / "fonts.scale") : r.out, wanted) << args[0];
    }
    // What was kept is kept again, and is what --check expects.
    ASSERT_EQ(scale({dir.path()}).status, 0);
    // The loop's last pass wrote to standard output and left the old index in place; the run just
    // above replaced it. This run therefore starts from the merged index and must reproduce it.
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
    // Only the first line is compared, since notes about the fonts that are not indexed may follow
    // it.
    EXPECT_EQ(noCount.err.substr(0, noCount.err.find('\n')),
              "t1xlfd-scale: " + dir.path() +
                  "/fonts.scale: line 1 is not the count of entries an index begins with: the X server would read no "
                  "entry of it, and none is kept");
}

// The X server decides by content; so does t1xlfd-scale, and it does not read a huge file
// that does not start like a font.
TEST(Content, HugeFileThatIsNoFontIsPassedOverAtOnce) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    {
        const int fd = open((dir / "huge.pfb").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // The shift is done in off_t because 20 << 30 does not fit a 32-bit int. The file reads as
        // zero bytes throughout, so its first bytes already show that it is no font.
        ASSERT_EQ(ftruncate(fd, off_t{20} << 30), 0);  // 20 GiB, sparse
        close(fd);
    }
    std::string pfbStart = "\x80\x01";
    // The segment length is little-endian: 00 00 10 00 is 0x100000, or 1 MiB. With this valid
    // start the file passes the test that stops huge.pfb, and its size of 4 GiB is what rules it
    // out.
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
    // 5u << 20 is 5 MiB of blanks, which puts the eexec past the 4 MiB that are searched. The word
    // is there, so the message has to speak of the limit and not of the header's end.
    dir.write("long.pfa", cut + std::string(5u << 20, ' ') + "currentfile eexec\n");
    // The segment claims 5 bytes, which are "/A ee", so the eexec in the file runs over the
    // segment's end and must not count. The 14 is 6 bytes of segment header and 8 of text; it is
    // needed because of the NULs.
    dir.write("nosegment.pfb", std::string("\x80\x01\x05\x00\x00\x00/A eexec", 14));
    // The segment claims 0xFF = 255 bytes, but 22 follow the 6 of its header.
    dir.write("lying.pfb", std::string("\x80\x01\xff\x00\x00\x00/FamilyName (A) eexec\n", 28));
    dir.write("binary.pfb", std::string("\x00\x01\x02/FamilyName (A) eexec\n", 25));
    // A header that names the font, but glyphs the X server could not read.
    const std::string whole = font("Whole");
    dir.write("truncated.pfa", whole.substr(0, whole.size() * 3 / 4));
    const Result r = scale({"-o", "-", dir.path()});
    EXPECT_EQ(r.out, "0\n");
    // One line for each of the six files, and nothing about the folder as a whole although its
    // index is empty.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 6) << r.err;
    EXPECT_NE(r.err.find("t1xlfd-scale: " + dir / "truncated.pfa: "), std::string::npos) << r.err;
    for (const std::string expected :
         {"cut.pfa: no \"eexec\": the header ends first", "long.pfa: no \"eexec\" within the first 4 MiB",
          "nosegment.pfb: no \"eexec\" in the text of the first PFB segment",
          "lying.pfb: the first PFB segment runs past the end of the file",
          "binary.pfb: not a Type 1 font: it starts with neither a PFB segment header nor \"%!\""}) {
        // The newline is part of what is searched for, so the message must end there. For
        // truncated.pfa above, only the mention of the file is required, not the reason.
        EXPECT_NE(r.err.find("t1xlfd-scale: " + dir / expected + "\n"), std::string::npos) << expected << "\n" << r.err;
    }
}

// The missing folder stands between two good ones, to show that a failure sets the status to 1 but
// does not stop the folders after it from being indexed.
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

// Fonts are read by worker processes. A worker that dies (killed here; in use, of SIGBUS
// when a font is cut short under its mapping) leaves fonts undone, which the run reads again.
namespace workers {

struct Started {
    pid_t pid = -1;
    // Files rather than pipes, so that the run cannot block on a full pipe while the test is busy
    // looking for its workers.
    std::string out;  // files that collect standard output and standard error
    std::string err;
};

// Returns as soon as the child is forked, so that the test can act while the run is going on; the
// caller collects the end of the run with statusOf. The attempt number keeps the output files of
// successive runs apart.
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
        // execv takes pointers to non-const char but does not write through them. The strings must
        // live until the call, which they do, since args belongs to the caller; the null pointer
        // pushed last marks the end of the list.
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
    // Linux lists here the children started by one thread. The main thread's id equals the process
    // id, hence the same number twice.
    const std::string children = "/proc/" + std::to_string(run) + "/task/" + std::to_string(run) + "/children";
    // Polls without sleeping, because a worker may live for a very short time; the limit on tries
    // keeps a failed search from looping forever.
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
    // Death by a signal is reported as a shell does it: SIGKILL, 9, gives 137. It thus cannot be
    // taken for the success that the tests ask for.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace workers

TEST(Workers, FontsOfAWorkerThatDiedAreReadAgain) {
    TempDir dir;
    for (int i = 0; i < 1000; ++i) {
        dir.write(testing_support::numbered("f", i) + ".pfa", font(testing_support::numbered("F", i)));
    }
    const std::vector<std::string> args = latin1Only({"-j", "2", "-o", "-", dir.path()});
    // The undisturbed run is the reference: runs that lose a worker must give the same index and
    // the same messages, byte for byte.
    const Result whole = runProgram(T1XLFD_SCALE_BIN, args, "");
    ASSERT_EQ(whole.status, 0);
    TempDir scratch;
    int killed = 0;
    // A worker may be gone before it is found or struck, so up to 20 runs are tried until three
    // kills have succeeded.
    for (int attempt = 0; attempt < 20 && killed < 3; ++attempt) {
        const workers::Started run = workers::start(args, scratch, attempt);
        const pid_t worker = workers::firstWorker(run.pid);
        // The test for a positive number must come first: kill with -1 would send SIGKILL to every
        // process this user may signal.
        if (worker > 0 && ::kill(worker, SIGKILL) == 0) ++killed;
        EXPECT_EQ(workers::statusOf(run.pid), 0);
        EXPECT_EQ(readFile(run.out), whole.out) << "attempt " << attempt;
        EXPECT_EQ(readFile(run.err), whole.err) << "attempt " << attempt;
    }
    // Without a kill the comparisons above prove nothing about lost workers, so the test is
    // skipped instead of counted as passed.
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
    // Read before the cutter starts, so that this copy is complete; the cutter restores the file
    // from it.
    const std::string whole = readFile(victim);
    std::atomic<bool> stop{false};
    // Stopped and joined however the test leaves (an ASSERT returns early).
    struct Stopped {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Stopped() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
    };
    std::thread cutter;
    // Declared after the thread and thus destroyed before it: its destructor stops and joins the
    // cutter while the flag, the path and the copy still exist. A std::thread destroyed while
    // still joinable would terminate the test program.
    const Stopped stopped{stop, cutter};
    cutter = std::thread([&] {
        const int fd = ::open(victim.c_str(), O_WRONLY);
        while (!stop.load()) {
            // The same file is shortened and refilled in place, not replaced, so a run that has it
            // mapped sees the change. Touching a mapped page beyond the new end raises SIGBUS.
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
            // The blank after the name makes this match the whole file name of an entry.
            listed |= line.starts_with("f300.pfa ");
        }
        EXPECT_EQ(entries, count);
        EXPECT_TRUE(listed || r.err.find("f300.pfa: ") != std::string::npos) << r.err;
        // Only the victim may be missing, so the index has 600 entries or 599. A smaller number
        // would mean that other fonts were lost with the worker that read it.
        EXPECT_EQ(entries, listed ? 600 : 599);
    }
}

}  // namespace
