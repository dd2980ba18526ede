// The t1xlfd-scale executable: a folder in, a fonts.scale index and messages out.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "process.hpp"
#include "tempdir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::Invocation;
using testing_support::readFile;
using testing_support::Result;
using testing_support::runProgram;
using testing_support::TempDir;

const std::string kTail = "--0-0-0-0-p-0-iso8859-1";

std::string font(const std::string& family) {
    return "%!PS-AdobeFont-1.0\n/FamilyName (" + family + ") readonly def\ncurrentfile eexec\n\x80\x02";
}

std::string xlfd(const std::string& family) { return "--" + family + "-medium-r-normal" + kTail; }

Result scale(std::vector<std::string> args) { return runProgram(T1XLFD_SCALE_BIN, std::move(args), ""); }

std::vector<std::string> filesIn(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename());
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
    EXPECT_EQ(readFile(dir / "fonts.scale"), "3\n"
                                             "A.PFB " + xlfd("upper") + "\n"
                                             "a.Pfa " + xlfd("lower") + "\n"
                                             "b.pfb " + xlfd("b") + "\n");
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"A.PFB", "a.Pfa", "b.pfb", "c.afm", "deeper",
                                                      "fonts.scale", "readme.txt"}));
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

TEST(Index, DefaultsToCurrentFolderAndWritesOutputOption) {
    TempDir dir;
    dir.write("a.pfb", font("A"));
    Invocation run;
    run.workDir = dir.path();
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
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"a.pfb", "fonts.scale"}));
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
    dir.write("noeexec.pfb", "/FamilyName (Cut) readonly def\n");
    dir.write("empty.pfb", "");
    dir.write("with space.pfb", font("Space"));
    dir.write("tab\there.pfa", font("Tab"));
    fs::create_symlink(dir / "good.pfb", dir / "link.pfb");

    const Result r = scale({dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(dir / "fonts.scale"), "2\n"
                                             "good.pfb " + xlfd("good") + "\n"
                                             "link.pfb " + xlfd("good") + "\n");
    for (const std::string name : {"zero.pfb: not a regular file", "fifo.pfa: not a regular file",
                                   "sub.pfb: not a regular file", "dangling.pfb: dangling symbolic link",
                                   "noeexec.pfb: no font name", "empty.pfb: no font name",
                                   "with space.pfb: file name holds white space",
                                   "tab\there.pfa: file name holds white space"}) {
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
                         ": 2 .t1 files are not listed: the X server loads Type 1 fonts only as .pfa or .pfb\n");
    EXPECT_EQ(readFile(dir / "fonts.scale"), "1\na.pfb " + xlfd("a") + "\n");
}

TEST(Index, WarnsAboutSharedNamesAndKeepsBoth) {
    TempDir dir;
    dir.write("one.pfb", font("Same"));
    dir.write("two.pfa", font("Same"));
    dir.write("three.pfb", font("Same"));
    dir.write("other.pfb", font("Other"));
    const Result r = scale({dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "t1xlfd-scale: " + dir.path() + "/one.pfb: same XLFD name as three.pfb, two.pfa, so the X "
                     "server shows only one of them: " + xlfd("same") + "\n");
    EXPECT_EQ(readFile(dir / "fonts.scale").substr(0, 2), "4\n");
}

struct FailureCase {
    const char* name;
    std::vector<std::string> args;   // "DIR" stands for a folder holding one font
    std::string message;             // expected within standard error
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
        {"target is a folder", {"-o", dir / "folder", dir.path()}, dir / "folder: "},
        {"target is a device", {"-o", "/dev/null", dir.path()}, "/dev/null: not a regular file"},
    };
    for (const FailureCase& c : cases) {
        std::vector<std::string> args = c.args;
        const Result r = scale(args);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find("t1xlfd-scale: " + c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name;
    }
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"a.pfb", "folder", "plain"}));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(Failures, FullStandardOutput) {
    TempDir dir;
    Invocation run;
    run.args = {"-o", "-", dir.path()};
    run.stdoutMode = testing_support::Stream::DevFull;
    const Result r = runProgram(T1XLFD_SCALE_BIN, run);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("t1xlfd-scale: -: cannot write"), std::string::npos) << r.err;
}

TEST(CommandLine, HelpAndBadUsage) {
    const Result help = scale({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: t1xlfd-scale [-o FILE] [DIR]\n", 0), 0u);
    EXPECT_EQ(scale({"-h"}).out, help.out);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-x"}, {"--output"}, {"-o"}, {"a", "b"}, {"-o", ""}}) {
        const Result r = scale(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, help.out);
    }
}

}  // namespace
