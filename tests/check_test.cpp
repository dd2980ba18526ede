// --check, run as t1xlfd-scale: a folder's index compared with the one it would get (in-process: entries_test.cpp).
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "process.hpp"
#include "scale_support.hpp"
#include "tempdir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::filesIn;
using testing_support::font;
using testing_support::Invocation;
using testing_support::latin1Only;
using testing_support::readFile;
using testing_support::Result;
using testing_support::runProgram;
using testing_support::scale;
using testing_support::TempDir;
using testing_support::xlfd;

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

}  // namespace
