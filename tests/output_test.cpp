// Writing the index, run as t1xlfd-scale: its file, standard output, failures, signals (more in faults_test.cpp).
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "process.hpp"
#include "scale_support.hpp"
#include "tempdir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::filesIn;
using testing_support::font;
using testing_support::Invocation;
using testing_support::kTail;
using testing_support::latin1Only;
using testing_support::readFile;
using testing_support::Result;
using testing_support::runProgram;
using testing_support::scale;
using testing_support::TempDir;
using testing_support::xlfd;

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
