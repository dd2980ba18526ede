// t1xlfd-scale under faults: failing system calls, tight limits, signals, a closed standard
// error, hostile encodings.dir files, odd targets and a disk that answers with I/O errors.
//
// The rule every case holds: wherever one process can do the job, the same index and the
// same messages as an unhindered run on one reader (-j 1); else a one-line message per
// failure, status 1 and the old index kept. Never a hang (each run has a deadline), never
// an abort, never a temporary .fonts.scale.XXXXXX left behind.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "gzip.hpp"
#include "installed_fonts.hpp"
#include "tempdir.hpp"
#include "type1_builder.hpp"

namespace {

#ifdef T1XLFD_SANITIZED_BUILD
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
// Why a test that takes descriptors, address space, processes or system calls away runs in
// the release build only: the sanitizers' runtime needs them too.
constexpr const char* kNeedsPlainRuntime = "the sanitizers' runtime needs what this test takes away";

namespace fs = std::filesystem;
using testing_support::numbered;
using testing_support::readFile;
using testing_support::TempDir;

constexpr std::chrono::seconds kDeadline{20};
constexpr const char* kStrace = "/usr/bin/strace";
const std::string kOldIndex = "1\nold.pfb -old-old-medium-r-normal--0-0-0-0-p-0-iso8859-1\n";

// ---------------------------------------------------------------------------------------
// Running the program: limits, ignored signals, a user and standard error set up in the
// child before exec; a deadline after which the whole process group is killed.

enum class ErrorStream { Pipe, Closed, ReaderGone };

struct Launch {
    std::vector<std::string> args;    // after the program name
    std::vector<std::string> prefix;  // a program that runs t1xlfd-scale, with its arguments
    std::vector<std::pair<int, rlim_t>> limits;
    std::vector<int> ignoredSignals;
    std::vector<std::string> environment;  // NAME=VALUE, added to the test's own
    ErrorStream errorStream = ErrorStream::Pipe;
    std::optional<std::pair<uid_t, gid_t>> user;
    int signal = 0;  // sent this long after the start, unless the run ended
    std::chrono::nanoseconds signalAfter{0};
    // Sent only once the program itself ignores it: a signal that comes before the program
    // has set up its dispositions ends any program.
    bool signalOnceIgnored = false;
    std::string program = T1XLFD_SCALE_BIN;  // or a copy of it, for another user
};

// Whether process pid ignores signal, from the SigIgn mask of /proc/PID/status.
bool ignores(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigIgn:", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (signal - 1)) & 1u;
    }
    return false;
}

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal number
    bool timedOut = false;
    std::chrono::milliseconds took{0};
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "status " << o.status << (o.timedOut ? " (killed at the deadline)" : "") << ", stderr [" << o.err
              << "]";
}

std::vector<char*> pointersTo(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Child side, between fork and exec: async-signal-safe calls only.
[[noreturn]] void becomeRun(const Launch& run, char* const* argv, char* const* envp, int out, int err) {
    ::setpgid(0, 0);
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    ::dup2(out, 1);
    if (run.errorStream == ErrorStream::Closed) {
        ::close(2);
    } else {
        ::dup2(err, 2);
    }
    // The signals to ignore came blocked from the parent: one sent early is dropped here, as
    // a signal pending when its disposition becomes "ignore" is.
    sigset_t ignored;
    sigemptyset(&ignored);
    for (const int signal : run.ignoredSignals) {
        std::signal(signal, SIG_IGN);
        sigaddset(&ignored, signal);
    }
    ::sigprocmask(SIG_UNBLOCK, &ignored, nullptr);
    if (run.user) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(run.user->second) != 0 || ::setuid(run.user->first) != 0) {
            ::_exit(126);
        }
    }
    for (const auto& [resource, value] : run.limits) {
        const rlimit limit{value, value};
        if (::setrlimit(resource, &limit) != 0) ::_exit(126);
    }
    ::execve(argv[0], argv, envp);
    // Said on standard error, so that a refused exec reads as such in the test's report.
    constexpr char kRefused[] = "the test could not run the program: exec failed";
    [[maybe_unused]] const ssize_t n = ::write(2, kRefused, sizeof kRefused - 1);
    ::_exit(127);
}

Outcome launch(const Launch& run) {
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> words = run.prefix;
    words.push_back(run.program);
    words.insert(words.end(), run.args.begin(), run.args.end());
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    environment.insert(environment.end(), run.environment.begin(), run.environment.end());
    std::vector<char*> argv = pointersTo(words);
    std::vector<char*> envp = pointersTo(environment);

    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    if (run.errorStream == ErrorStream::ReaderGone) ::close(err[0]);
    const auto started = std::chrono::steady_clock::now();
    sigset_t ignored, before;
    sigemptyset(&ignored);
    for (const int signal : run.ignoredSignals) sigaddset(&ignored, signal);
    ::sigprocmask(SIG_BLOCK, &ignored, &before);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) becomeRun(run, argv.data(), envp.data(), out[1], err[1]);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::close(out[1]);
    ::close(err[1]);

    Outcome outcome;
    std::vector<std::pair<int, std::string*>> open = {{out[0], &outcome.out}};
    if (run.errorStream != ErrorStream::ReaderGone) open.push_back({err[0], &outcome.err});
    bool signalPending = run.signal != 0;
    const auto deadline = started + kDeadline;
    int status = 0;
    pid_t ended = 0;
    char chunk[1 << 16];
    while (ended == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            outcome.timedOut = true;
            ::waitpid(pid, &status, 0);
            break;
        }
        if (signalPending && now - started >= run.signalAfter && (!run.signalOnceIgnored || ignores(pid, run.signal))) {
            ::kill(pid, run.signal);
            signalPending = false;
        }
        std::vector<pollfd> fds;
        for (const auto& [fd, sink] : open) fds.push_back({fd, POLLIN, 0});
        // Workers may hold the pipes after the run itself ended: poll briefly, then reap.
        ::poll(fds.data(), fds.size(), signalPending ? 0 : 2);
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                open[i].second->append(chunk, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                open[i].first = -1;
            }
        }
        std::erase_if(open, [](const auto& entry) { return entry.first < 0; });
        ended = ::waitpid(pid, &status, WNOHANG);
    }
    outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // What is still buffered in the pipes was written before the end.
    for (auto& [fd, sink] : open) {
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) sink->append(chunk, static_cast<std::size_t>(n));
        ::close(fd);
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

Outcome launch(std::vector<std::string> args) {
    Launch run;
    run.args = std::move(args);
    return launch(run);
}

// ---------------------------------------------------------------------------------------
// Folders.

// A whole font covering ISO 8859-1 (and so several encodings), or only A and B.
std::string font(const std::string& family, bool latin1, t1xlfd::testing::Container container) {
    static const std::vector<std::string> glyphs = t1xlfd::testing::latin1GlyphNames({0xA0});
    t1xlfd::testing::Type1Recipe recipe;
    recipe.container = container;
    recipe.familyName = family;
    recipe.fontName = "Test-" + family;
    if (latin1) recipe.glyphs = glyphs;
    const std::vector<unsigned char> bytes = t1xlfd::testing::buildFont(recipe);
    return std::string(bytes.begin(), bytes.end());
}

// count fonts, PFB and PFA, of varied coverage, and one file that names no font (which
// gives a message). Enough of them start several readers.
void writeFonts(const std::string& folder, int count) {
    for (int i = 0; i < count; ++i) {
        const bool pfb = i % 2 == 0;
        std::ofstream(folder + numbered("/f", i) + (pfb ? ".pfb" : ".pfa"), std::ios::binary)
            << font(numbered("Family", i), i % 3 != 0,
                    pfb ? t1xlfd::testing::Container::Pfb : t1xlfd::testing::Container::PfaHex);
    }
    std::ofstream(folder + "/broken.pfb", std::ios::binary) << "not a font at all\n";
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> temporaryFilesIn(const std::string& folder) {
    std::vector<std::string> left;
    for (const std::string& name : namesIn(folder)) {
        if (name.starts_with(".fonts.scale.")) left.push_back(name);
    }
    return left;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// Every line of a failed run is one of the program's messages.
void expectOnlyMessages(const Outcome& o) {
    EXPECT_FALSE(o.err.empty()) << o;
    EXPECT_TRUE(o.err.empty() || o.err.back() == '\n') << o;
    for (const std::string& line : lines(o.err)) EXPECT_TRUE(line.starts_with("t1xlfd-scale: ")) << line;
    EXPECT_EQ(o.err.find("terminate called"), std::string::npos) << o;
}

// The index of every folder after a run, and what the run said.
struct Written {
    std::vector<std::string> indexes;
    std::string err;
    int status;
};

Written writtenBy(const Outcome& o, const std::vector<std::string>& folders) {
    Written w{{}, o.err, o.status};
    for (const std::string& folder : folders) w.indexes.push_back(readFile(folder + "/fonts.scale"));
    return w;
}

void putOldIndexes(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) std::ofstream(folder + "/fonts.scale") << kOldIndex;
}

// Runs t1xlfd-scale on folders that start with the old index; the plain -j 1 run first.
Written plainOneReaderRun(const std::vector<std::string>& folders, std::vector<std::string> args = {}) {
    putOldIndexes(folders);
    args.insert(args.begin(), {"-j", "1"});
    args.insert(args.end(), folders.begin(), folders.end());
    const Outcome o = launch(args);
    EXPECT_EQ(o.status, 0) << o;
    return writtenBy(o, folders);
}

void expectSameAsPlain(const Outcome& o, const Written& plain, const std::vector<std::string>& folders,
                       const std::string& what) {
    EXPECT_FALSE(o.timedOut) << what;
    EXPECT_EQ(o.status, plain.status) << what << ": " << o;
    EXPECT_EQ(o.err, plain.err) << what;
    const Written w = writtenBy(o, folders);
    for (std::size_t i = 0; i < folders.size(); ++i) {
        EXPECT_EQ(w.indexes[i], plain.indexes[i]) << what << ": index of " << folders[i];
        EXPECT_EQ(temporaryFilesIn(folders[i]), std::vector<std::string>{}) << what;
    }
}

// ---------------------------------------------------------------------------------------
// Failing system calls: the program needs none of these to index a folder in one process.

struct FailingCall {
    const char* name;
    const char* error;
    const char* calls;  // syscall-fail's rules
    int folders;
    std::vector<std::string> args;
};

void PrintTo(const FailingCall& c, std::ostream* os) { *os << c.name; }

class FailingCalls : public ::testing::TestWithParam<FailingCall> {};

TEST_P(FailingCalls, SameIndexAndMessagesAsOneReader) {
    if (kSanitizedBuild) GTEST_SKIP() << kNeedsPlainRuntime;
    const FailingCall& c = GetParam();
    std::vector<TempDir> scratch(static_cast<std::size_t>(c.folders));
    std::vector<std::string> folders;
    for (const TempDir& dir : scratch) {
        folders.push_back(dir.path());
        writeFonts(dir.path(), 96);
    }
    const Written plain = plainOneReaderRun(folders);

    putOldIndexes(folders);
    Launch run;
    run.prefix = {SYSCALL_FAIL_BIN, c.error, c.calls, "--"};
    run.args = c.args;
    run.args.insert(run.args.end(), folders.begin(), folders.end());
    const Outcome o = launch(run);
    expectSameAsPlain(o, plain, folders, c.name);
}

const std::string kForks = "clone,clone3,fork,vfork";
// openat's flags (argument 2) for the new index: a file without a name, or one named at once.
const std::string kUnnamedFile = "openat:2==" + std::to_string(O_TMPFILE | O_WRONLY | O_CLOEXEC);
const std::string kNamedFile = "openat:2==" + std::to_string(O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
// Where /proc cannot tell the path of a descriptor, nor link the file it stands for.
const std::string kNoProc = "readlink,readlinkat";

INSTANTIATE_TEST_SUITE_P(
    Syscalls, FailingCalls,
    ::testing::Values(FailingCall{"NoForkAtFourReaders", "EAGAIN", kForks.c_str(), 1, {"-j", "4"}},
                      FailingCall{"NoForkWithSeveralFolders", "EAGAIN", kForks.c_str(), 3, {"-j", "4"}},
                      FailingCall{"NoMemfdSystemCall", "ENOSYS", "memfd_create", 1, {"-j", "4"}},
                      FailingCall{"MemfdRefused", "EPERM", "memfd_create", 2, {}},
                      FailingCall{"NoFileMappings", "ENOMEM", "mmap:4!=-1", 1, {"-j", "4"}},
                      FailingCall{"NoFileMappingsAtOneReader", "ENOMEM", "mmap:4!=-1", 1, {"-j", "1"}},
                      FailingCall{"NoPipes", "EMFILE", "pipe,pipe2", 1, {"-j", "4"}},
                      FailingCall{"NoUnnamedFiles", "EOPNOTSUPP", kUnnamedFile.c_str(), 2, {}},
                      FailingCall{"UnnamedFilesUnknown", "EISDIR", kUnnamedFile.c_str(), 1, {}},
                      FailingCall{"NoLinkOfAnUnnamedFile", "ENOENT", "linkat", 2, {}},
                      FailingCall{"NoPathOfADescriptor", "ENOENT", kNoProc.c_str(), 1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls the new index cannot do without: one line, status 1, the old index kept and no
// temporary file, whichever way the new one was being made.
struct RefusedCall {
    const char* name;
    const char* error;
    std::string calls;
    const char* message;  // after "PATH/fonts.scale: "
};

void PrintTo(const RefusedCall& c, std::ostream* os) { *os << c.name; }

class RefusedCalls : public ::testing::TestWithParam<RefusedCall> {};

TEST_P(RefusedCalls, OneLineAndTheOldIndexKept) {
    const RefusedCall& c = GetParam();
    TempDir dir;
    writeFonts(dir.path(), 12);
    const Written plain = plainOneReaderRun({dir.path()});
    for (const std::string& alsoFailing : {std::string(), kUnnamedFile}) {
        putOldIndexes({dir.path()});
        const std::vector<std::string> before = namesIn(dir.path());
        Launch run;
        run.prefix = {SYSCALL_FAIL_BIN, c.error, alsoFailing.empty() ? c.calls : c.calls + "," + alsoFailing, "--"};
        run.args = {dir.path()};
        const Outcome o = launch(run);
        const std::string what = std::string(c.name) + (alsoFailing.empty() ? "" : ", no unnamed file");
        EXPECT_EQ(o.status, 1) << what << ": " << o;
        EXPECT_EQ(o.err, plain.err + "t1xlfd-scale: " + dir.path() + "/fonts.scale: " + c.message + "\n") << what;
        EXPECT_EQ(readFile(dir / "fonts.scale"), kOldIndex) << what;
        EXPECT_EQ(namesIn(dir.path()), before) << what << ": a file was left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Syscalls, RefusedCalls,
                         ::testing::Values(RefusedCall{"RenameFails", "EIO", "renameat,rename",
                                                       "cannot replace: Input/output error"},
                                           RefusedCall{"SyncFails", "EIO", "fsync", "cannot sync: Input/output error"},
                                           RefusedCall{"NoRoomForTheNewFile", "ENOSPC", kUnnamedFile + "," + kNamedFile,
                                                       "cannot create a temporary file: No space left on device"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Limits.

const std::vector<std::vector<std::string>> kReaderCounts = {{"-j", "1"}, {"-j", "2"}, {"-j", "4"}, {}};

std::vector<std::string> withFolder(std::vector<std::string> args, const std::string& folder) {
    args.push_back(folder);
    return args;
}

// A run that cannot open what it needs says so and keeps the old index; one that succeeds
// writes the whole index. Never a shorter index with status 0.
TEST(Limits, FewDescriptorsGiveTheWholeIndexOrKeepTheOldOne) {
    if (kSanitizedBuild) GTEST_SKIP() << kNeedsPlainRuntime;
    TempDir dir;
    writeFonts(dir.path(), 96);
    const Written plain = plainOneReaderRun({dir.path()});
    for (const rlim_t files : {rlim_t{7}, rlim_t{6}, rlim_t{5}}) {
        std::optional<Written> oneReader;
        for (const auto& readers : kReaderCounts) {
            putOldIndexes({dir.path()});
            Launch run;
            run.args = withFolder(readers, dir.path());
            run.limits = {{RLIMIT_NOFILE, files}};
            const Outcome o = launch(run);
            const std::string what = "RLIMIT_NOFILE " + std::to_string(files) + " -j " +
                                     (readers.empty() ? std::string("default") : readers[1]);
            ASSERT_FALSE(o.timedOut) << what;
            const Written w = writtenBy(o, {dir.path()});
            if (!oneReader) oneReader = w;
            EXPECT_EQ(temporaryFilesIn(dir.path()), std::vector<std::string>{}) << what;
            if (o.status == 0) {
                EXPECT_EQ(w.indexes[0], plain.indexes[0]) << what;
                EXPECT_EQ(o.err, plain.err) << what;
            } else {
                EXPECT_EQ(o.status, 1) << what << ": " << o;
                EXPECT_EQ(w.indexes[0], kOldIndex) << what;
                expectOnlyMessages(o);
            }
            if (oneReader->status == 0) {
                // One process could do it: so can any number of readers.
                EXPECT_EQ(o.status, 0) << what << ": " << o;
            }
        }
    }
}

// With too few descriptors to read the old index or open the index's folder, the message
// names that cause and the index it keeps, whichever way the old index is reached. The limits go past
// the one at which that happens, whatever descriptors the test's own runner passes down:
// every run that fails says why, and one fails there.
TEST(Limits, TooFewDescriptorsForTheFolderIsToldAsSuch) {
    if (kSanitizedBuild) GTEST_SKIP() << kNeedsPlainRuntime;
    TempDir dir;
    writeFonts(dir.path(), 4);
    fs::create_directory(dir / "real");
    for (const bool throughALink : {false, true}) {
        bool failedThere = false;
        for (rlim_t files = 4; files <= 10; ++files) {
            putOldIndexes({dir.path()});
            if (throughALink) {
                fs::rename(dir / "fonts.scale", dir / "real/fonts.scale");
                fs::create_symlink("real/fonts.scale", dir / "fonts.scale");
            }
            Launch run;
            run.args = {"-j", "1", dir.path()};
            run.limits = {{RLIMIT_NOFILE, files}};
            const Outcome o = launch(run);
            const std::string what = "RLIMIT_NOFILE " + std::to_string(files) + (throughALink ? ", a link" : "");
            const std::vector<std::string> said = lines(o.err);
            if (o.status != 0) {
                EXPECT_EQ(o.status, 1) << what << ": " << o;
                ASSERT_FALSE(said.empty()) << what;
                EXPECT_TRUE(said.back().ends_with(": Too many open files")) << what << ": " << said.back();
                EXPECT_EQ(readFile(dir / "fonts.scale"), kOldIndex) << what;
                failedThere =
                    failedThere || said.back().starts_with("t1xlfd-scale: " + dir / "fonts.scale" + ": not replaced: ");
            }
            fs::remove(dir / "fonts.scale");
            std::error_code gone;
            fs::remove(dir / "real/fonts.scale", gone);
        }
        EXPECT_TRUE(failedThere) << "no limit left the index without a descriptor"
                                 << (throughALink ? ", through a link" : "");
    }
}

TEST(Limits, FileSizeLimitIsAFailedWriteOfAnIndexTooLarge) {
    TempDir small;
    TempDir large;
    writeFonts(small.path(), 2);
    writeFonts(large.path(), 200);
    const Written smallPlain = plainOneReaderRun({small.path()});
    const Written largePlain = plainOneReaderRun({large.path()});
    constexpr rlim_t kLimit = 16 * 1024;
    ASSERT_LT(smallPlain.indexes[0].size(), kLimit);
    ASSERT_GT(largePlain.indexes[0].size(), kLimit);

    for (const auto& readers : kReaderCounts) {
        putOldIndexes({small.path(), large.path()});
        Launch run;
        run.limits = {{RLIMIT_FSIZE, kLimit}};
        run.args = withFolder(readers, small.path());
        const Outcome fits = launch(run);
        expectSameAsPlain(fits, smallPlain, {small.path()}, "an index that fits");

        run.args = withFolder(readers, large.path());
        const Outcome tooLarge = launch(run);
        ASSERT_FALSE(tooLarge.timedOut);
        EXPECT_EQ(tooLarge.status, 1) << tooLarge;
        const std::string lastLine = lines(tooLarge.err).empty() ? "" : lines(tooLarge.err).back();
        EXPECT_EQ(lastLine, "t1xlfd-scale: " + large.path() + "/fonts.scale: cannot write: File too large") << tooLarge;
        EXPECT_EQ(tooLarge.err, largePlain.err + lastLine + "\n");
        EXPECT_EQ(readFile(large / "fonts.scale"), kOldIndex);
        EXPECT_EQ(temporaryFilesIn(large.path()), std::vector<std::string>{});
    }
}

// Too little address space for the run is a failure with a message, not an abort.
TEST(Limits, SmallAddressSpaceIsOneMessageAndTheOldIndex) {
    if (kSanitizedBuild) GTEST_SKIP() << kNeedsPlainRuntime;
    TempDir dir;
    writeFonts(dir.path(), 400);
    const Written plain = plainOneReaderRun({dir.path()});
    for (const rlim_t bytes : {rlim_t{4000000}, rlim_t{60000000}}) {
        for (const auto& readers : kReaderCounts) {
            putOldIndexes({dir.path()});
            Launch run;
            run.args = withFolder(readers, dir.path());
            run.limits = {{RLIMIT_AS, bytes}};
            const Outcome o = launch(run);
            const std::string what = "RLIMIT_AS " + std::to_string(bytes);
            ASSERT_FALSE(o.timedOut) << what;
            EXPECT_EQ(temporaryFilesIn(dir.path()), std::vector<std::string>{}) << what;
            if (o.status == 0) {
                EXPECT_EQ(readFile(dir / "fonts.scale"), plain.indexes[0]) << what;
                EXPECT_EQ(o.err, plain.err) << what;
                continue;
            }
            EXPECT_EQ(o.status, 1) << what << ": " << o;
            EXPECT_EQ(readFile(dir / "fonts.scale"), kOldIndex) << what;
            expectOnlyMessages(o);
            EXPECT_EQ(lines(o.err).size(), 1u) << what << ": " << o;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Hostile trees below a folder without fonts: the search for the subfolders that hold some
// reads each folder once and a bounded count of entries, in little memory; the empty index
// is written and the note given, naming the subfolder that holds a font whatever lies
// beside it.

void makeLinks(const fs::path& folder, const std::string& target, int count) {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) fs::create_symlink(target, folder / numbered("l", i));
}

struct HostileTree {
    const char* label;
    std::function<void(const fs::path& top)> make;
    std::string named;  // the subfolders the note names
};

const HostileTree kHostileTrees[] = {
    {"a subfolder of 100,000 links to itself", [](const fs::path& top) { makeLinks(top / "a", ".", 100000); }, ""},
    {"links to the folder itself beside 30,000 files",
     [](const fs::path& top) {
         makeLinks(top, ".", 3);
         for (int i = 0; i < 30000; ++i) std::ofstream(top / numbered("file", i)).close();
     },
     ""},
    {"a loop of links through two subfolders",
     [](const fs::path& top) {
         fs::create_directories(top / "a");
         fs::create_directories(top / "b");
         fs::create_symlink("../b", top / "a/next");
         fs::create_symlink("../a", top / "b/next");
         fs::create_symlink("..", top / "a/up");
         fs::create_symlink(".", top / "b/self");
     },
     ""},
    {"many links to one wide folder",
     [](const fs::path& top) {
         fs::create_directories(top / "wide");
         for (int i = 0; i < 20000; ++i) std::ofstream(top / "wide" / numbered("file", i)).close();
         makeLinks(top / "a", "../wide", 300);
     },
     ""},
    {"deep chains, a font within reach and one beyond",
     [](const fs::path& top) {
         fs::create_directories(top / "near/1/2/3/4");
         std::ofstream(top / "near/1/2/3/4/n.pfb") << "x";
         fs::create_directories(top / "far/1/2/3/4/5");
         std::ofstream(top / "far/1/2/3/4/5/f.pfb") << "x";
         fs::path deep = top / "deep";
         for (int i = 0; i < 60; ++i) deep /= "d";
         fs::create_directories(deep);
         std::ofstream(deep / "x.pfb") << "x";
     },
     "fonts, near"},
    {"a chain of 100 links, each to the next",
     [](const fs::path& top) {
         fs::create_directories(top / "c");
         for (int i = 0; i < 100; ++i) fs::create_symlink(numbered("l", i + 1), top / "c" / numbered("l", i));
         fs::create_symlink("../fonts", top / "c/l100");
         fs::create_symlink("c/l0", top / "chain");
     },
     "c, fonts"},  // c/l100 leads to fonts; the chain from the top is too long to follow
};

TEST(Search, HostileTreesCostABoundAndNeverTheIndex) {
    if (kSanitizedBuild) GTEST_SKIP() << kNeedsPlainRuntime;
    for (const HostileTree& tree : kHostileTrees) {
        TempDir dir;
        const fs::path top = dir.path();
        fs::create_directories(top / "fonts");
        std::ofstream(top / "fonts/a.pfb") << "x";
        tree.make(top);
        putOldIndexes({dir.path()});
        Launch run;
        run.args = {"-c", "iso8859-1", dir.path()};
        run.limits = {{RLIMIT_AS, rlim_t{100} << 20}};
        const Outcome o = launch(run);
        ASSERT_FALSE(o.timedOut) << tree.label;
        EXPECT_EQ(o.status, 0) << tree.label << ": " << o;
        EXPECT_EQ(readFile(dir / "fonts.scale"), "0\n") << tree.label;
        const std::string named = tree.named.empty() ? "fonts" : tree.named;
        const bool several = named.find(',') != std::string::npos;
        EXPECT_EQ(o.err, "t1xlfd-scale: " + dir.path() +
                             ": no Type 1 fonts (.pfa, .pfb) to index in this folder: the index lists none; its "
                             "subfolder" +
                             (several ? "s " : " ") + named + (several ? " hold" : " holds") +
                             " fonts: index those (an index lists the fonts of its own folder only)\n")
            << tree.label;
    }
}

// ---------------------------------------------------------------------------------------
// Another user. A test that drops privileges runs a copy of the program from a folder that
// user can enter: the build tree may lie where only its owner may (a clone in /root, mode
// 0700), and then the kernel refuses to run the program itself as anyone else.

#define SKIP_OR_FAIL_IN_CI(why)                       \
    do {                                              \
        if (testing_support::inCi()) FAIL() << (why); \
        GTEST_SKIP() << (why);                        \
    } while (false)

class OtherUser {
public:
    OtherUser() {
        if (::geteuid() != 0) {
            why_ = "needs root to run as another user";
            return;
        }
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) {
            why_ = "no user nobody";
            return;
        }
        uid_ = nobody->pw_uid;
        gid_ = nobody->pw_gid;
        program_ = copy_ / "t1xlfd-scale";
        std::error_code error;
        fs::copy_file(T1XLFD_SCALE_BIN, program_, error);
        if (error || ::chmod(copy_.path().c_str(), 0755) != 0 || ::chmod(program_.c_str(), 0755) != 0) {
            why_ = "cannot copy the program to " + copy_.path();
            return;
        }
        Launch probe = launchAs();
        probe.args = {"--version"};
        const Outcome o = launch(probe);
        if (o.status != 0) {
            std::ostringstream said;
            said << o;
            why_ =
                "user nobody cannot run the copy in " + copy_.path() + " (a folder above it is closed?): " + said.str();
        }
    }
    // Why no test can run as the other user here; empty when one can.
    const std::string& whyNot() const { return why_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    // A run of the copy as that user.
    Launch launchAs() const {
        Launch run;
        run.program = program_;
        run.user = {{uid_, gid_}};
        return run;
    }
    // A run of the copy as that user, a member of group too (by setpriv, as a login would
    // make it one: no system file changes).
    Launch launchAsMemberOf(gid_t group) const {
        Launch run;
        run.program = program_;
        run.prefix = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                      "--groups=" + std::to_string(group), "--"};
        return run;
    }
    // Gives path, and everything in it, to that user.
    void own(const std::string& path) const {
        ASSERT_EQ(::chown(path.c_str(), uid_, gid_), 0) << path;
        if (!fs::is_directory(path)) return;
        for (const auto& entry : fs::recursive_directory_iterator(path)) {
            ASSERT_EQ(::lchown(entry.path().c_str(), uid_, gid_), 0) << entry.path();
        }
    }

private:
    TempDir copy_;
    std::string program_;
    std::string why_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// RLIMIT_NPROC binds only users other than root: the folders go to nobody, who runs both.
TEST(Limits, OneProcessPerUserIndexesEveryFolder) {
    if (kSanitizedBuild) GTEST_SKIP() << kNeedsPlainRuntime;
    const OtherUser nobody;
    if (!nobody.whyNot().empty()) SKIP_OR_FAIL_IN_CI(nobody.whyNot());
    std::vector<TempDir> scratch(3);
    std::vector<std::string> folders;
    for (const TempDir& dir : scratch) {
        writeFonts(dir.path(), 40);
        putOldIndexes({dir.path()});
        nobody.own(dir.path());
        folders.push_back(dir.path());
    }
    Launch run = nobody.launchAs();
    run.args = folders;
    const Outcome free = launch(run);
    ASSERT_EQ(free.status, 0) << free;
    const Written plain = writtenBy(free, folders);
    ASSERT_NE(plain.indexes[0], kOldIndex);

    putOldIndexes(folders);
    run.limits = {{RLIMIT_NPROC, 1}};
    const Outcome limited = launch(run);
    expectSameAsPlain(limited, plain, folders, "RLIMIT_NPROC 1");
}

// ---------------------------------------------------------------------------------------
// Signals.

struct Timed {
    Written plain;
    std::chrono::nanoseconds took;
};

// A folder whose run takes tens of milliseconds, its index and how long the run took.
Timed slowFolder(const std::string& folder) {
    writeFonts(folder, 400);
    const Written plain = plainOneReaderRun({folder});
    putOldIndexes({folder});
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = launch({folder});
    EXPECT_EQ(o.status, 0) << o;
    return {plain, std::chrono::steady_clock::now() - start};
}

// Sends run.signal to runs of a slow folder at `moments` moments spread over a run
// (k/moments of it, k = 1..moments): each must end with status 0, the whole new index and
// no temporary file.
void expectSignalChangesNothing(Launch run, int moments) {
    TempDir dir;
    const Timed timed = slowFolder(dir.path());
    run.args = {dir.path()};
    for (int moment = 1; moment <= moments; ++moment) {
        putOldIndexes({dir.path()});
        run.signalAfter = timed.took * moment / moments;
        const Outcome o = launch(run);
        EXPECT_EQ(o.status, 0) << "moment " << moment << ": " << o;
        EXPECT_EQ(readFile(dir / "fonts.scale"), timed.plain.indexes[0]) << "moment " << moment;
        EXPECT_EQ(temporaryFilesIn(dir.path()), std::vector<std::string>{});
    }
}

class IgnoredSignal : public ::testing::TestWithParam<int> {};

// nohup and a shell's background jobs start programs with these ignored: then they do not
// interrupt, even while the index is written.
TEST_P(IgnoredSignal, StaysIgnoredAndTheIndexIsWritten) {
    Launch run;
    run.signal = GetParam();
    run.ignoredSignals = {GetParam()};
    expectSignalChangesNothing(run, 12);
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredSignal, ::testing::Values(SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

class WriteFailingSignal : public ::testing::TestWithParam<int> {};

// SIGPIPE and SIGXFSZ stop a write that cannot go on (a reader gone, a file size limit); the
// program ignores both and reports the failed write instead. Sent from outside, they change
// nothing.
TEST_P(WriteFailingSignal, NeverEndsTheRun) {
    Launch run;
    run.signal = GetParam();
    run.signalOnceIgnored = true;
    expectSignalChangesNothing(run, 6);
}

INSTANTIATE_TEST_SUITE_P(Signals, WriteFailingSignal, ::testing::Values(SIGPIPE, SIGXFSZ),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

class FatalSignal : public ::testing::TestWithParam<int> {};

// Whenever a signal that ends the program by default comes, fonts.scale is the old index or
// the whole new one, and no temporary file is left.
TEST_P(FatalSignal, LeavesTheOldOrTheNewIndexAndNoTemporaryFile) {
    TempDir dir;
    const Timed timed = slowFolder(dir.path());
    constexpr int kMoments = 8;
    int interrupted = 0;
    for (int moment = 0; moment < 2 * kMoments; ++moment) {
        putOldIndexes({dir.path()});
        Launch run;
        run.args = {dir.path()};
        run.signal = GetParam();
        run.signalAfter = timed.took * (moment % kMoments) * 5 / 4 / kMoments;
        // No core dump of the signals that make one: a limit of 1 stops one to a file (less
        // than a page) and one to a program of core_pattern alike.
        run.limits = {{RLIMIT_CORE, 1}};
        const Outcome o = launch(run);
        ASSERT_FALSE(o.timedOut) << "moment " << moment;
        EXPECT_TRUE(o.status == 0 || o.status == 1 || o.status == 128 + GetParam()) << o;
        interrupted += o.status != 0;
        EXPECT_EQ(temporaryFilesIn(dir.path()), std::vector<std::string>{}) << "moment " << moment;
        const std::string left = readFile(dir / "fonts.scale");
        EXPECT_TRUE(left == kOldIndex || left == timed.plain.indexes[0])
            << "moment " << moment << ": " << left.substr(0, 200);
    }
    EXPECT_GT(interrupted, 0) << "no run was interrupted: the moments missed the runs";
}

// Every signal that ends a program by default and can be caught, those that dump a core
// among them, sent by kill. The sanitizers' runtime handles SIGSEGV, SIGBUS and SIGFPE
// itself, as the faults of a program it reports.
std::vector<int> fatalSignals() {
    std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,  SIGVTALRM,
                                SIGPROF, SIGIO,   SIGPWR, SIGABRT, SIGSYS,  SIGTRAP, SIGILL,  SIGSTKFLT};
    if (!kSanitizedBuild) signals.insert(signals.end(), {SIGSEGV, SIGBUS, SIGFPE});
    for (const int realtime : {SIGRTMIN, SIGRTMIN + 7, SIGRTMAX}) signals.push_back(realtime);
    return signals;
}

std::string signalName(int signal) {
    if (signal >= SIGRTMIN) return numbered("RT", signal - SIGRTMIN);
    return sigabbrev_np(signal);
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignal, ::testing::ValuesIn(fatalSignals()),
                         [](const auto& info) { return signalName(info.param); });

// ---------------------------------------------------------------------------------------
// Standard error that cannot take the messages.

// Every file of the folder, by name, with its contents.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const std::string& name : namesIn(folder)) files[name] = readFile(folder + "/" + name);
    return files;
}

TEST(StandardError, ClosedAtStartTakesNothingIntoAnyFile) {
    TempDir dir;
    writeFonts(dir.path(), 96);
    const Written plain = plainOneReaderRun({dir.path()});
    ASSERT_FALSE(plain.err.empty()) << "the folder must give messages";
    for (const auto& readers : kReaderCounts) {
        putOldIndexes({dir.path()});
        std::map<std::string, std::string> expected = snapshot(dir.path());
        expected["fonts.scale"] = plain.indexes[0];
        Launch run;
        run.args = withFolder(readers, dir.path());
        run.errorStream = ErrorStream::Closed;
        const Outcome o = launch(run);
        ASSERT_FALSE(o.timedOut);
        EXPECT_EQ(o.status, 0) << o;
        EXPECT_TRUE(snapshot(dir.path()) == expected) << "a message went into a file, or the index differs";
    }
}

TEST(StandardError, ReaderGoneStillWritesTheIndex) {
    TempDir dir;
    writeFonts(dir.path(), 96);
    const Written plain = plainOneReaderRun({dir.path()});
    ASSERT_FALSE(plain.err.empty()) << "the folder must give messages";
    for (const auto& readers : kReaderCounts) {
        putOldIndexes({dir.path()});
        Launch run;
        run.args = withFolder(readers, dir.path());
        run.errorStream = ErrorStream::ReaderGone;
        const Outcome o = launch(run);
        ASSERT_FALSE(o.timedOut);
        EXPECT_TRUE(o.status == 0 || o.status == 1) << o;
        EXPECT_EQ(readFile(dir / "fonts.scale"), plain.indexes[0]);
        EXPECT_EQ(temporaryFilesIn(dir.path()), std::vector<std::string>{});
    }
}

// ---------------------------------------------------------------------------------------
// Hostile encodings.dir files: each is refused with one message, and the index is the one
// the folder has without it.

// A gzip stream of header and then zeros, repeated: copies members that inflate to
// about copies * 64 MiB, in a file of a few kilobytes per member.
void writeInflatingGzip(const std::string& path, const std::string& header, int copies) {
    // Blanks, not NULs: a NUL at the start of a line ends an encoding file at once, for
    // libfontenc as here, and so would prove nothing of the bound.
    const std::string member = testing_support::gzipped(header + std::string(64u << 20, ' '));
    ASSERT_FALSE(member.empty());
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < copies; ++i) out << member;
}

struct HostileEncodings {
    const char* name;
    std::function<void(const std::string& folder)> make;
    const char* refused;  // what the message names, after the folder's path where relative
    std::vector<std::string> environment;
    std::vector<std::string> plainEnvironment;  // for the run it is compared with
    bool device = false;                        // a device or a FIFO: looked at, never opened to be read
};

void PrintTo(const HostileEncodings& c, std::ostream* os) { *os << c.name; }

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

const HostileEncodings kHostile[] = {
    {"EntryIsDevZero",
     [](const std::string& f) { writeText(f + "/encodings.dir", "1\nzero-enc /dev/zero\n"); },
     "/dev/zero",
     {},
     {},
     true},
    {"EntryIsDevNull",
     [](const std::string& f) { writeText(f + "/encodings.dir", "1\nnull-enc /dev/null\n"); },
     "/dev/null",
     {},
     {},
     true},
    {"EntryIsDevTty",
     [](const std::string& f) { writeText(f + "/encodings.dir", "1\ntty-enc /dev/tty\n"); },
     "/dev/tty",
     {},
     {},
     true},
    {"EntryIsFifo",
     [](const std::string& f) {
         ASSERT_EQ(::mkfifo((f + "/pipe.enc").c_str(), 0644), 0);
         writeText(f + "/encodings.dir", "1\npipe-enc pipe.enc\n");
     },
     "pipe.enc",
     {},
     {},
     true},
    {"Fifo",
     [](const std::string& f) { ASSERT_EQ(::mkfifo((f + "/encodings.dir").c_str(), 0644), 0); },
     "encodings.dir",
     {},
     {},
     true},
    {"Folder", [](const std::string& f) { fs::create_directory(f + "/encodings.dir"); }, "encodings.dir", {}, {}},
    {"SymbolicLinkToDevZero",
     [](const std::string& f) { fs::create_symlink("/dev/zero", f + "/encodings.dir"); },
     "encodings.dir",
     {},
     {},
     true},
    {"EndlessLine",
     [](const std::string& f) {
         writeText(f + "/encodings.dir", "1\nendless-enc " + std::string(1 << 20, 'a'));
         fs::resize_file(f + "/encodings.dir", std::uintmax_t{1} << 30);
     },
     "encodings.dir",
     {},
     {}},
    {"HugeGzip",
     [](const std::string& f) {
         writeText(f + "/encodings.dir", "1\nhuge-enc huge.enc.gz\n");
         writeInflatingGzip(f + "/huge.enc.gz", "STARTENCODING huge-enc\n", 64);
     },
     "huge.enc.gz",
     {},
     {}},
    {"EnvironmentNamesDevZero",
     [](const std::string&) {},
     "/dev/zero",
     {"FONT_ENCODINGS_DIRECTORY=/dev/zero"},
     {"FONT_ENCODINGS_DIRECTORY=/nonexistent/encodings.dir"},
     true},
    {"EnvironmentNamesDevTty",
     [](const std::string&) {},
     "/dev/tty",
     {"FONT_ENCODINGS_DIRECTORY=/dev/tty"},
     {"FONT_ENCODINGS_DIRECTORY=/nonexistent/encodings.dir"},
     true},
};

class HostileEncodingsDir : public ::testing::TestWithParam<HostileEncodings> {};

TEST_P(HostileEncodingsDir, RefusedWithOneMessagePromptly) {
    const HostileEncodings& c = GetParam();
    TempDir dir;
    writeFonts(dir.path(), 6);
    Launch run;
    run.args = {"-j", "1", dir.path()};
    run.environment = c.plainEnvironment;
    const Outcome plain = launch(run);
    ASSERT_EQ(plain.status, 0) << plain;
    const std::string plainIndex = readFile(dir / "fonts.scale");

    c.make(dir.path());
    for (const auto& readers : kReaderCounts) {
        putOldIndexes({dir.path()});
        run.args = withFolder(readers, dir.path());
        run.environment = c.environment;
        const Outcome o = launch(run);
        ASSERT_FALSE(o.timedOut) << o;
        EXPECT_LT(o.took, std::chrono::seconds(5));
        EXPECT_EQ(o.status, 0) << o;
        EXPECT_EQ(readFile(dir / "fonts.scale"), plainIndex);
        std::vector<std::string> extra = lines(o.err);
        for (const std::string& line : lines(plain.err)) {
            // Said of the plain run's variable, which names no file; the hostile one names one.
            if (line.find(": FONT_ENCODINGS_DIRECTORY names no such file;") != std::string::npos) continue;
            const auto found = std::find(extra.begin(), extra.end(), line);
            EXPECT_NE(found, extra.end()) << "message missing: " << line;
            if (found != extra.end()) extra.erase(found);
        }
        ASSERT_EQ(extra.size(), 1u) << o;
        EXPECT_TRUE(extra[0].starts_with("t1xlfd-scale: ")) << extra[0];
        EXPECT_NE(extra[0].find(c.refused), std::string::npos) << extra[0];
    }
}

// The calls of a run to open files, as strace logs them: "openat(AT_FDCWD, "/dev/zero",
// O_RDONLY|O_CLOEXEC|O_PATH) = 4".
std::vector<std::string> openCalls(const std::string& log) {
    std::vector<std::string> calls;
    for (const std::string& line : lines(log))
        if (line.find("open(") != std::string::npos || line.find("openat(") != std::string::npos) calls.push_back(line);
    return calls;
}

// The path a logged call opens: its first quoted argument.
std::string pathOpened(const std::string& call) {
    const std::size_t open = call.find('"');
    const std::size_t close = open == std::string::npos ? open : call.find('"', open + 1);
    return close == std::string::npos ? "" : call.substr(open + 1, close - open - 1);
}

// Whether path names refused: an absolute path, or a name in folder (as a path, or as the
// name opened in the folder's descriptor).
bool namesFile(const std::string& path, const std::string& refused, const std::string& folder) {
    if (refused.front() == '/') return path == refused;
    return path == refused || path == folder + "/" + refused;
}

// Opening a device can act (a tape rewinds, a watchdog starts, a terminal becomes the
// controlling one), and opening a FIFO can wait: what an encodings.dir or the variable
// names is only looked at (O_PATH) unless it is a regular file.
class HostileEncodingsDevice : public ::testing::TestWithParam<HostileEncodings> {};

TEST_P(HostileEncodingsDevice, IsNeverOpenedToBeRead) {
    if (kSanitizedBuild)
        GTEST_SKIP() << "LeakSanitizer stops the process to look for leaks, which it cannot under strace";
    const HostileEncodings& c = GetParam();
    if (::access(kStrace, X_OK) != 0) SKIP_OR_FAIL_IN_CI(std::string(kStrace) + " is missing: scripts/install-deps");
    TempDir dir;
    writeFonts(dir.path(), 2);
    c.make(dir.path());
    const std::string log = dir / "opens.log";
    Launch run;
    run.prefix = {kStrace, "-f", "-qq", "-e", "trace=open,openat", "-o", log};
    run.args = {"-j", "2", dir.path()};
    run.environment = c.environment;
    const Outcome o = launch(run);
    ASSERT_FALSE(o.timedOut) << o;
    EXPECT_EQ(o.status, 0) << o;
    EXPECT_NE(o.err.find(c.refused), std::string::npos) << o;
    int looks = 0;
    for (const std::string& call : openCalls(readFile(log))) {
        if (!namesFile(pathOpened(call), c.refused, dir.path())) continue;
        if (call.find("O_PATH") != std::string::npos) {
            ++looks;
            continue;
        }
        ADD_FAILURE() << "opened, not only looked at: " << call;
    }
    EXPECT_GT(looks, 0) << "no look at " << c.refused << " in the log:\n" << readFile(log);
}

INSTANTIATE_TEST_SUITE_P(Encodings, HostileEncodingsDir, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<HostileEncodings> hostileDevices() {
    std::vector<HostileEncodings> devices;
    std::copy_if(std::begin(kHostile), std::end(kHostile), std::back_inserter(devices),
                 [](const HostileEncodings& c) { return c.device; });
    return devices;
}

INSTANTIATE_TEST_SUITE_P(Encodings, HostileEncodingsDevice, ::testing::ValuesIn(hostileDevices()),
                         [](const auto& info) { return std::string(info.param.name); });

// Where /proc is not mounted, an encoding file looked at cannot be opened through its look:
// its path is opened again and compared with it. The run reads the same files, refuses the
// same ones and writes the same index. /proc is hidden in a mount namespace of the run's own.
TEST(Encodings, ReadAlikeWhereProcIsNotMounted) {
    if (kSanitizedBuild) GTEST_SKIP() << kNeedsPlainRuntime;  // it reads /proc
    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0)
        SKIP_OR_FAIL_IN_CI("needs root and unshare (util-linux) to hide /proc");
    TempDir dir;
    writeFonts(dir.path(), 4);
    writeText(dir / "ascii.enc",
              "STARTENCODING test-ascii\nSIZE 0x7F\nSTARTMAPPING unicode\nENDMAPPING\nENDENCODING\n");
    writeText(dir / "encodings.dir", "2\ntest-ascii ascii.enc\nnull-enc /dev/null\n");
    Launch run;
    run.args = {"-j", "2", "-o", "-", dir.path()};
    const Outcome withProc = launch(run);
    ASSERT_EQ(withProc.status, 0) << withProc;
    ASSERT_NE(withProc.out.find("-test-ascii\n"), std::string::npos) << withProc.out;
    ASSERT_NE(withProc.err.find("/dev/null: not a regular file; not read"), std::string::npos) << withProc;
    run.prefix = {"/usr/bin/unshare",
                  "--mount",
                  "--propagation",
                  "private",
                  "sh",
                  "-c",
                  "mount -t tmpfs none /proc && exec \"$@\"",
                  "sh"};
    const Outcome withoutProc = launch(run);
    if (withoutProc.status != 0 && withoutProc.out.empty())
        SKIP_OR_FAIL_IN_CI("cannot hide /proc in a mount namespace: " + withoutProc.err);
    EXPECT_EQ(withoutProc.status, 0) << withoutProc;
    EXPECT_EQ(withoutProc.out, withProc.out);
    EXPECT_EQ(withoutProc.err, withProc.err);
}

TEST(Encodings, AFolderNamedEncodingsDirDoesNotStopTheNextFolder) {
    TempDir a;
    TempDir b;
    writeFonts(a.path(), 3);
    writeFonts(b.path(), 3);
    const Written bAlone = plainOneReaderRun({b.path()});
    const Written aAlone = plainOneReaderRun({a.path()});
    fs::create_directory(a / "encodings.dir");
    putOldIndexes({a.path(), b.path()});
    const Outcome o = launch({a.path(), b.path()});
    ASSERT_FALSE(o.timedOut) << o;
    EXPECT_EQ(readFile(b / "fonts.scale"), bAlone.indexes[0]);
    const std::string aIndex = readFile(a / "fonts.scale");
    EXPECT_TRUE(aIndex == aAlone.indexes[0] || aIndex == kOldIndex) << aIndex.substr(0, 200);
    EXPECT_TRUE(o.status == 0 || o.status == 1) << o;
    for (const std::string& line : lines(o.err)) EXPECT_TRUE(line.starts_with("t1xlfd-scale: ")) << line;
}

// ---------------------------------------------------------------------------------------
// A disk that answers with I/O errors: an ext2 image whose one large font has its indirect
// block overwritten, so that reading the font past its twelfth block fails with EIO.

struct Shell {
    std::string out;
    int status;
};

Shell shell(const std::string& command) {
    Shell result{"", -1};
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) result.out.append(chunk, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string shellWord(const std::string& word) { return "'" + word + "'"; }

// The image mounted read-only over a loop device of its own, for one run: a fresh mount
// reads the disk again rather than the page cache. Unmounted and detached on every path.
class ReadOnlyMount {
public:
    ReadOnlyMount(const std::string& image, const std::string& at) : at_(at) {
        const Shell loop = shell("losetup -f --show -r " + shellWord(image));
        if (loop.status != 0) {
            error_ = "losetup: " + loop.out;
            return;
        }
        device_ = loop.out.substr(0, loop.out.find('\n'));
        const Shell mount = shell("mount -t ext2 -o ro " + shellWord(device_) + " " + shellWord(at_));
        if (mount.status != 0) {
            error_ = "mount: " + mount.out;
            return;
        }
        mounted_ = true;
    }
    ~ReadOnlyMount() {
        if (mounted_) shell("umount " + shellWord(at_));
        if (!device_.empty()) shell("losetup -d " + shellWord(device_));
    }
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    std::string at_;
    std::string device_;
    std::string error_;
    bool mounted_ = false;
};

std::string installedFont(const std::string& fileName) {
    for (const std::string& path : testing_support::testPackageFonts()) {
        if (fs::path(path).filename() == fileName) return path;
    }
    return "";
}

// The block number after "(IND):" in debugfs's stat of the file, or -1.
long indirectBlockOf(const std::string& debugfsStat) {
    const std::size_t at = debugfsStat.find("(IND):");
    return at == std::string::npos ? -1 : std::strtol(debugfsStat.c_str() + at + 6, nullptr, 10);
}

TEST(Disk, ReadErrorNamesTheFontAndTheRunGoesOn) {
    if (::geteuid() != 0) SKIP_OR_FAIL_IN_CI("needs root to mount a loop device");
    const std::string large = installedFont("C059-Bold.t1");
    if (large.empty()) SKIP_OR_FAIL_IN_CI("fonts-urw-base35 is not installed");
    TempDir scratch;
    const std::string staging = scratch / "staging";
    fs::create_directory(staging);
    fs::copy_file(large, staging + "/C059-Bold.pfb");
    writeFonts(staging, 80);
    const std::string image = scratch / "disk.img";
    const Shell made = shell("mkfs.ext2 -q -F -b 1024 -d " + shellWord(staging) + " " + shellWord(image) + " 64M");
    if (made.status != 0) SKIP_OR_FAIL_IN_CI("mkfs.ext2 -d failed: " + made.out);
    const long block = indirectBlockOf(shell("debugfs -R 'stat /C059-Bold.pfb' " + shellWord(image)).out);
    ASSERT_GT(block, 0) << "no indirect block in the image";
    {
        const std::string garbage(1024, '\xff');
        const int fd = ::open(image.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, garbage.data(), garbage.size(), block * 1024), 1024);
        ::close(fd);
    }
    const std::string mountPoint = scratch / "disk";
    fs::create_directory(mountPoint);
    const std::string index = scratch / "fonts.scale";
    const std::string victim = mountPoint + "/C059-Bold.pfb";

    {
        const ReadOnlyMount mount(image, mountPoint);
        if (!mount.mounted()) SKIP_OR_FAIL_IN_CI("cannot mount the image: " + mount.error());
        const Shell cat = shell("(cat " + shellWord(victim) + " > /dev/null)");
        ASSERT_NE(cat.out.find("Input/output error"), std::string::npos) << "the damage did not show: " << cat.out;
    }
    std::optional<Outcome> oneReader;
    for (const auto& readers : kReaderCounts) {
        const std::string what = readers.empty() ? std::string("-j default") : "-j " + readers[1];
        const ReadOnlyMount mount(image, mountPoint);
        if (!mount.mounted()) SKIP_OR_FAIL_IN_CI("cannot mount the image: " + mount.error());
        std::ofstream(index) << kOldIndex;
        std::vector<std::string> args = readers;
        args.insert(args.end(), {"-o", index, mountPoint});
        const Outcome o = launch(args);
        ASSERT_FALSE(o.timedOut) << what;
        const std::string written = readFile(index);
        if (!oneReader) {
            oneReader = o;
            oneReader->out = written;
            EXPECT_EQ(o.status, 0) << o;
            EXPECT_NE(o.err.find("t1xlfd-scale: " + victim + ": cannot read: Input/output error\n"), std::string::npos)
                << o;
            const std::string othersOnly = scratch / "others";
            fs::create_directory(othersOnly);
            writeFonts(othersOnly, 80);
            const Outcome others = launch({"-o", "-", othersOnly});
            EXPECT_EQ(written, others.out) << "every other font is listed";
            continue;
        }
        EXPECT_EQ(o.status, oneReader->status) << what << ": " << o;
        EXPECT_EQ(o.err, oneReader->err) << what;
        EXPECT_EQ(written, oneReader->out) << what;
        EXPECT_EQ(temporaryFilesIn(scratch.path()), std::vector<std::string>{}) << what;
    }
}

// ---------------------------------------------------------------------------------------
// Targets that are no regular file are written directly, never renamed over.

TEST(Target, CharacterDeviceIsWrittenNotReplaced) {
    TempDir dir;
    writeFonts(dir.path(), 4);
    // A null device of the test's own first: a rename over it harms nothing.
    const std::string own = dir / "null";
    if (::mknod(own.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "cannot make a device node";
    for (const std::string& target : {own, std::string("/dev/null")}) {
        const Outcome o = launch({"-o", target, dir.path()});
        EXPECT_EQ(o.status, 0) << target << ": " << o;
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        ASSERT_TRUE(S_ISCHR(info.st_mode)) << target << " was replaced";
        EXPECT_EQ(temporaryFilesIn(dir.path()), std::vector<std::string>{});
    }
    for (const std::string& name : namesIn("/dev")) EXPECT_FALSE(name.starts_with(".null.")) << name;
}

TEST(Target, FifoWithAReaderGetsTheIndex) {
    TempDir dir;
    writeFonts(dir.path(), 20);
    const Outcome reference = launch({"-o", "-", dir.path()});
    ASSERT_EQ(reference.status, 0);
    TempDir elsewhere;
    const std::string fifo = elsewhere / "index";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::string received;
    std::atomic<bool> runEnded{false};
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return;
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        char chunk[1 << 16];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                if (runEnded) break;
                continue;
            }
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) {
                received.append(chunk, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EAGAIN) {
                break;
            }
        }
        ::close(fd);
    });
    const Outcome o = launch({"-o", fifo, dir.path()});
    runEnded = true;
    reader.join();
    EXPECT_EQ(o.status, 0) << o;
    EXPECT_EQ(o.err, reference.err);
    EXPECT_EQ(received, reference.out);
    struct stat info {};
    ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced";
    EXPECT_EQ(namesIn(elsewhere.path()), std::vector<std::string>{"index"});
}

}  // namespace

namespace {

// A folder's own index is a regular file or nothing yet: whatever else fonts.scale is, or
// leads to, is refused at once with one line, and stays as it was.
struct NoRegularIndex {
    const char* name;
    std::function<void(const std::string& folder)> make;
};

void PrintTo(const NoRegularIndex& c, std::ostream* os) { *os << c.name; }

class NoRegularFolderIndex : public ::testing::TestWithParam<NoRegularIndex> {};

TEST_P(NoRegularFolderIndex, IsRefusedAtOnce) {
    TempDir dir;
    writeFonts(dir.path(), 4);
    const Outcome plain = launch({"-j", "1", "-o", "-", dir.path()});
    ASSERT_EQ(plain.status, 0) << plain;
    GetParam().make(dir.path());
    const std::vector<std::string> before = namesIn(dir.path());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{dir.path()}, std::vector<std::string>{"--check", dir.path()}}) {
        const Outcome o = launch(args);
        ASSERT_FALSE(o.timedOut) << args[0];
        EXPECT_EQ(o.status, 1) << o;
        const std::string message =
            args.size() == 1 ? "not a regular file: a folder's index must be one" : "not a regular file";
        EXPECT_EQ(o.err, plain.err + "t1xlfd-scale: " + dir.path() + "/fonts.scale: " + message + "\n") << args[0];
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(namesIn(dir.path()), before);
    }
    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));
}

const NoRegularIndex kNoRegularIndexes[] = {
    {"LinkToDevNull", [](const std::string& f) { fs::create_symlink("/dev/null", f + "/fonts.scale"); }},
    {"LinkToDevZero", [](const std::string& f) { fs::create_symlink("/dev/zero", f + "/fonts.scale"); }},
    {"Fifo", [](const std::string& f) { ASSERT_EQ(::mkfifo((f + "/fonts.scale").c_str(), 0644), 0); }},
    {"LinkToFifo",
     [](const std::string& f) {
         ASSERT_EQ(::mkfifo((f + "/pipe").c_str(), 0644), 0);
         fs::create_symlink("pipe", f + "/fonts.scale");
     }},
    {"Folder", [](const std::string& f) { fs::create_directory(f + "/fonts.scale"); }},
};

INSTANTIATE_TEST_SUITE_P(Target, NoRegularFolderIndex, ::testing::ValuesIn(kNoRegularIndexes),
                         [](const auto& info) { return std::string(info.param.name); });

// -o may name a FIFO, documented as written into; without a reader it is refused rather
// than waited for.
TEST(Target, FifoWithoutAReaderIsRefusedAtOnce) {
    TempDir dir;
    writeFonts(dir.path(), 4);
    const Outcome plain = launch({"-j", "1", "-o", "-", dir.path()});
    const std::string fifo = dir / "index";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const Outcome o = launch({"-j", "1", "-o", fifo, dir.path()});
    ASSERT_FALSE(o.timedOut);
    EXPECT_LT(o.took, std::chrono::seconds(5));
    EXPECT_EQ(o.status, 1) << o;
    EXPECT_EQ(o.err, plain.err + "t1xlfd-scale: " + fifo + ": a FIFO without a reader: nothing written\n");
    struct stat info {};
    ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// What another user may not write through the kernel, a run as that user does not replace:
// one line, status 1, the file as it was. Root may write any of them, and then the new index
// keeps the old one's mode and owner.
struct NotWritable {
    const char* name;
    // Makes the case in a folder of fonts of the user's and a folder of root's; the target.
    std::function<std::string(const std::string& folder, const std::string& rootOnly, const OtherUser& user)> make;
    const char* message;  // after "TARGET: "
};

void PrintTo(const NotWritable& c, std::ostream* os) { *os << c.name; }

const NotWritable kNotWritable[] = {
    {"WriteProtectedIndex",
     [](const std::string& folder, const std::string&, const OtherUser& user) {
         const std::string index = folder + "/fonts.scale";
         EXPECT_EQ(::chmod(index.c_str(), 0444), 0);
         user.own(index);
         return index;
     },
     "not replaced: cannot open it for writing: Permission denied"},
    // An old index that cannot be read is not replaced before any write is tried.
    {"IndexLinksToARootOnlyFile",
     [](const std::string& folder, const std::string& rootOnly, const OtherUser&) {
         fs::remove(folder + "/fonts.scale");
         fs::create_symlink(rootOnly, folder + "/fonts.scale");
         return folder + "/fonts.scale";
     },
     "not replaced: cannot open it for reading: Permission denied"},
    {"OutputLinksToARootOnlyFile",
     [](const std::string& folder, const std::string& rootOnly, const OtherUser& user) {
         fs::create_symlink(rootOnly, folder + "/out");
         EXPECT_EQ(::lchown((folder + "/out").c_str(), user.uid(), user.gid()), 0);
         return folder + "/out";
     },
     "not replaced: cannot open it for reading: Permission denied"},
    {"FolderNotWritable",
     [](const std::string& folder, const std::string&, const OtherUser&) {
         EXPECT_EQ(::chown(folder.c_str(), 0, 0), 0);
         EXPECT_EQ(::chmod(folder.c_str(), 0755), 0);
         return folder + "/fonts.scale";
     },
     "not written: this user may not write in the folder, where the new index is made (make the folder writable, "
     "or write the index elsewhere with -o FILE)"},
};

class NotWritableTarget : public ::testing::TestWithParam<NotWritable> {};

TEST_P(NotWritableTarget, IsNotReplaced) {
    const OtherUser user;
    if (!user.whyNot().empty()) SKIP_OR_FAIL_IN_CI(user.whyNot());
    const NotWritable& c = GetParam();
    TempDir scratch;
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    const std::string folder = scratch / "fonts";
    const std::string rootOnlyFolder = scratch / "root";
    fs::create_directory(folder);
    fs::create_directory(rootOnlyFolder);
    writeFonts(folder, 4);
    putOldIndexes({folder});
    user.own(folder);
    const std::string rootOnly = rootOnlyFolder + "/secret";
    std::ofstream(rootOnly) << "root's own\n";
    ASSERT_EQ(::chmod(rootOnly.c_str(), 0600), 0);
    const std::string target = c.make(folder, rootOnly, user);
    const bool output = fs::path(target).filename() != "fonts.scale";
    const std::vector<std::string> args = output ? std::vector<std::string>{"-j", "1", "-o", target, folder}
                                                 : std::vector<std::string>{"-j", "1", folder};
    const std::string oldTarget = readFile(target);
    const std::vector<std::string> before = namesIn(folder);

    Launch run = user.launchAs();
    run.args = args;
    const Outcome o = launch(run);
    ASSERT_FALSE(o.timedOut);
    EXPECT_EQ(o.status, 1) << o;
    const std::vector<std::string> said = lines(o.err);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "t1xlfd-scale: " + target + ": " + c.message);
    EXPECT_EQ(readFile(target), oldTarget);
    EXPECT_EQ(readFile(rootOnly), "root's own\n");
    EXPECT_EQ(namesIn(folder), before);
    EXPECT_EQ(namesIn(rootOnlyFolder), std::vector<std::string>{"secret"});

    struct stat was {};
    ASSERT_EQ(::stat(target.c_str(), &was), 0);
    Launch asRoot;
    asRoot.args = args;
    const Outcome root = launch(asRoot);
    EXPECT_EQ(root.status, 0) << root;
    struct stat now {};
    ASSERT_EQ(::stat(target.c_str(), &now), 0);
    EXPECT_NE(readFile(target), oldTarget);
    EXPECT_EQ(now.st_mode, was.st_mode);
    EXPECT_EQ(now.st_uid, was.st_uid);
    EXPECT_EQ(namesIn(folder), before);
}

INSTANTIATE_TEST_SUITE_P(Target, NotWritableTarget, ::testing::ValuesIn(kNotWritable),
                         [](const auto& info) { return std::string(info.param.name); });

// A group that no one of the system is a member of: the members of the tests' folders are
// made by setpriv alone.
constexpr gid_t kSharedGroup = 61234;

// A link as the index, in a folder others may write (a group's, 2775, or one open to all), is
// followed only where it belongs to the user running or to the folder's owner, as the
// kernel's fs.protected_symlinks has it for sticky folders open to all: whatever the kernel's
// setting, and in folders that are not sticky. Else one line, status 1, and nothing written
// anywhere. Each case makes the link in a folder root:61234, and says who runs.
struct SharedFolderLink {
    const char* name;
    mode_t folderMode;
    bool linkOfTheMember;     // else root's, the folder's owner
    bool asMember;            // the run is the member's, else root's
    bool dangling;            // the link leads to no file yet
    bool throughAnotherLink;  // -o names root's link in root's folder, which leads to this one
    bool followed;
};

void PrintTo(const SharedFolderLink& c, std::ostream* os) { *os << c.name; }

const SharedFolderLink kSharedFolderLinks[] = {
    {"MembersLinkInAGroupFolder", 02775, true, false, false, false, false},
    {"MembersDanglingLinkInAGroupFolder", 02775, true, false, true, false, false},
    {"MembersLinkInAStickyFolderOpenToAll", 01777, true, false, false, false, false},
    {"MembersLinkReachedThroughRootsLink", 02775, true, false, false, true, false},
    {"FolderOwnersLinkInAGroupFolder", 02775, false, false, false, false, true},
    {"FolderOwnersDanglingLink", 02775, false, false, true, false, true},
    {"MembersOwnLinkInTheirOwnRun", 02775, true, true, false, false, true},
    {"MembersLinkInAFolderOnlyRootWrites", 0755, true, false, false, false, true},
};

class LinkInASharedFolder : public ::testing::TestWithParam<SharedFolderLink> {};

TEST_P(LinkInASharedFolder, IsFollowedOnlyWhenItsOwnerMayBeTrusted) {
    const SharedFolderLink& c = GetParam();
    const OtherUser user;
    if (!user.whyNot().empty()) SKIP_OR_FAIL_IN_CI(user.whyNot());
    TempDir scratch;
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    const std::string shared = scratch / "shared";
    const std::string elsewhere = scratch / "elsewhere";  // the file the link leads to is here
    fs::create_directory(shared);
    fs::create_directory(elsewhere);
    ASSERT_EQ(::chown(shared.c_str(), 0, kSharedGroup), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
    // The member's run may write the file; root's any.
    ASSERT_EQ(::chmod(elsewhere.c_str(), c.asMember ? 0777 : 0700), 0);
    writeFonts(shared, 4);
    const std::string victim = elsewhere + "/victim";
    if (!c.dangling) {
        std::ofstream(victim) << "its own\n";
        ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
        if (c.asMember) user.own(victim);
    }
    const std::string link = shared + "/fonts.scale";
    fs::create_symlink(victim, link);
    if (c.linkOfTheMember) {
        ASSERT_EQ(::lchown(link.c_str(), user.uid(), user.gid()), 0);
    }
    std::vector<std::string> args = {"-j", "1", shared};
    std::string named = link;
    if (c.throughAnotherLink) {
        named = scratch / "roots-link";
        fs::create_symlink(link, named);
        args = {"-j", "1", "-o", named, shared};
    }
    Launch run = c.asMember ? user.launchAsMemberOf(kSharedGroup) : Launch{};
    Launch plain = run;
    plain.args = {"-j", "1", "-o", "-", shared};
    const std::string index = launch(plain).out;
    ASSERT_FALSE(index.empty());
    run.args = args;
    const std::vector<std::string> before = namesIn(shared);
    const Outcome o = launch(run);
    ASSERT_FALSE(o.timedOut) << o;
    EXPECT_EQ(namesIn(shared), before) << "the link stays, and nothing is left beside it";
    if (c.followed) {
        EXPECT_EQ(o.status, 0) << o;
        EXPECT_EQ(readFile(victim), index) << "the index is written where the link leads";
        return;
    }
    EXPECT_EQ(o.status, 1) << o;
    const std::vector<std::string> said = lines(o.err);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "t1xlfd-scale: " + named +
                               ": not followed: a symbolic link of another user in a folder others may write (only "
                               "this user's links and those of the folder's owner are followed there)");
    expectOnlyMessages(o);
    if (c.dangling) {
        EXPECT_EQ(namesIn(elsewhere), std::vector<std::string>{}) << "a file was made where the link leads";
    } else {
        EXPECT_EQ(readFile(victim), "its own\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Target, LinkInASharedFolder, ::testing::ValuesIn(kSharedFolderLinks),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The index a run replaces keeps its owner, group, mode, ACL and extended attributes.

// Whether the file system of folder takes an attribute of the user namespace.
bool takesUserAttributes(const std::string& folder) {
    const std::string probe = folder + "/probe";
    std::ofstream(probe) << "";
    const bool takes = ::setxattr(probe.c_str(), "user.t1xlfd-probe", "1", 1, 0) == 0;
    fs::remove(probe);
    return takes;
}

std::string attribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none: ") + std::strerror(errno) + ")"
                 : std::string(value, static_cast<std::size_t>(n));
}

// getfacl's text of path's ACL, or why there is none.
std::string aclOf(const std::string& path) {
    Launch run;
    run.program = "/usr/bin/getfacl";
    run.args = {"--omit-header", "--numeric", path};
    const Outcome o = launch(run);
    return o.status == 0 ? o.out : "getfacl failed: " + o.err;
}

bool hasAclTools() { return ::access("/usr/bin/setfacl", X_OK) == 0 && ::access("/usr/bin/getfacl", X_OK) == 0; }

void setAcl(const std::vector<std::string>& args) {
    Launch run;
    run.program = "/usr/bin/setfacl";
    run.args = args;
    const Outcome o = launch(run);
    ASSERT_EQ(o.status, 0) << o;
}

TEST(Replaced, KeepsTheAclAndNeverGivesTheGroupTheMask) {
    if (!hasAclTools()) SKIP_OR_FAIL_IN_CI("setfacl is not installed (the acl package; scripts/install-deps)");
    TempDir dir;
    writeFonts(dir.path(), 4);
    putOldIndexes({dir.path()});
    const std::string index = dir / "fonts.scale";
    ASSERT_EQ(::chmod(index.c_str(), 0644), 0);
    setAcl({"-m", "g:" + std::to_string(kSharedGroup) + ":rw,u:" + std::to_string(kSharedGroup) + ":r", index});
    const std::string acl = aclOf(index);
    ASSERT_NE(acl.find("group:" + std::to_string(kSharedGroup) + ":rw-"), std::string::npos) << acl;
    struct stat was {};
    ASSERT_EQ(::stat(index.c_str(), &was), 0);
    // A default ACL of the folder would give a new file an ACL of its own: the old one's wins.
    setAcl({"-d", "-m", "g:" + std::to_string(kSharedGroup + 1) + ":rwx", dir.path()});

    const Outcome o = launch({"-j", "1", dir.path()});
    ASSERT_EQ(o.status, 0) << o;
    EXPECT_NE(readFile(index), kOldIndex);
    EXPECT_EQ(aclOf(index), acl) << "group:: stays r--, the mask rw-";
    struct stat now {};
    ASSERT_EQ(::stat(index.c_str(), &now), 0);
    EXPECT_EQ(now.st_mode, was.st_mode);

    // An index without an ACL gets none from the folder's default.
    setAcl({"-b", index});
    ASSERT_EQ(::chmod(index.c_str(), 0640), 0);
    const std::string plain = aclOf(index);
    ASSERT_EQ(launch({"-j", "1", dir.path()}).status, 0);
    EXPECT_EQ(aclOf(index), plain);
    ASSERT_EQ(::stat(index.c_str(), &now), 0);
    EXPECT_EQ(now.st_mode & 07777, 0640u);
}

TEST(Replaced, KeepsTheExtendedAttributesOfTheUser) {
    TempDir dir;
    if (!takesUserAttributes(dir.path())) GTEST_SKIP() << "this file system takes no user.* extended attributes";
    writeFonts(dir.path(), 4);
    putOldIndexes({dir.path()});
    const std::string index = dir / "fonts.scale";
    ASSERT_EQ(::setxattr(index.c_str(), "user.origin", "hand-made", 9, 0), 0);
    ASSERT_EQ(::setxattr(index.c_str(), "user.empty", "", 0, 0), 0);
    ASSERT_EQ(::setxattr(index.c_str(), "trusted.t1xlfd-test", "root's", 6, 0), 0);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-j", "1", dir.path()},
                                                 std::vector<std::string>{"-j", "1", "-o", index, dir.path()}}) {
        const Outcome o = launch(args);
        ASSERT_EQ(o.status, 0) << o;
        EXPECT_NE(readFile(index), kOldIndex);
        EXPECT_EQ(attribute(index, "user.origin"), "hand-made");
        EXPECT_EQ(attribute(index, "user.empty"), "");
        EXPECT_EQ(attribute(index, "trusted.t1xlfd-test"), "root's") << "root may set trusted.*";
        putOldIndexes({dir.path()});  // written in place: the attributes stay for the next round
    }
}

// A member of the index's group replaces it in a group folder that is not setgid: the new
// index keeps the group, so the next member may replace it in turn.
TEST(Replaced, KeepsItsGroupInAMembersRun) {
    const OtherUser user;
    if (!user.whyNot().empty()) SKIP_OR_FAIL_IN_CI(user.whyNot());
    TempDir scratch;
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    const std::string shared = scratch / "shared";
    fs::create_directory(shared);
    writeFonts(shared, 4);
    putOldIndexes({shared});
    const std::string index = shared + "/fonts.scale";
    ASSERT_EQ(::chown(shared.c_str(), 0, kSharedGroup), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0775), 0);
    ASSERT_EQ(::chown(index.c_str(), 0, kSharedGroup), 0);
    ASSERT_EQ(::chmod(index.c_str(), 0664), 0);
    for (int round = 0; round < 2; ++round) {
        Launch run = user.launchAsMemberOf(kSharedGroup);
        run.args = {"-j", "1", shared};
        const Outcome o = launch(run);
        ASSERT_EQ(o.status, 0) << "round " << round << ": " << o;
        struct stat now {};
        ASSERT_EQ(::stat(index.c_str(), &now), 0);
        EXPECT_EQ(now.st_gid, kSharedGroup) << "round " << round;
        EXPECT_EQ(now.st_mode & 07777, 0664u) << "round " << round;
        EXPECT_EQ(temporaryFilesIn(shared), std::vector<std::string>{});
    }
    // Not a member: the group cannot be kept, and the index is not replaced.
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    putOldIndexes({shared});
    ASSERT_EQ(::chmod(index.c_str(), 0666), 0);
    Launch outsider = user.launchAs();
    outsider.args = {"-j", "1", shared};
    const Outcome o = launch(outsider);
    EXPECT_EQ(o.status, 1) << o;
    const std::vector<std::string> said = lines(o.err);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "t1xlfd-scale: " + index +
                               ": not replaced: this user cannot give the new index the old one's group: Operation "
                               "not permitted");
    EXPECT_EQ(readFile(index), kOldIndex);
    EXPECT_EQ(temporaryFilesIn(shared), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------
// Temporary files that a run killed on the way left (SIGKILL between the link of the new
// file and its rename, or where it is written under its name) are removed by a later run,
// unless a live run holds them (its lock) or they are not of the run's own making.

struct LeftFile {
    const char* name;
    std::function<void(const std::string& path)> make;
    bool removed;
};

void regularFile(const std::string& path) { std::ofstream(path) << "a dead run's\n"; }

const LeftFile kLeftFiles[] = {
    {".fonts.scale.Ab12Cd", regularFile, true},
    {".fonts.scale.ZZZZZZ", regularFile, true},
    {".fonts.scale.Ab12C", regularFile, false},    // five: not a name of the pattern
    {".fonts.scale.Ab12Cde", regularFile, false},  // seven
    {".fonts.scale.Ab-2Cd", regularFile, false},
    {".fonts.alias.Ab12Cd", regularFile, false},  // another file's
    {".fonts.scale.LinkAb", [](const std::string& p) { fs::create_symlink("/dev/null", p); }, false},
    {".fonts.scale.FifoAb", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
    {".fonts.scale.DirAbc", [](const std::string& p) { fs::create_directory(p); }, false},
};

// A run held by strace where it renames the new index over the old one, in a process group
// of its own, killed with SIGKILL when the test says.
class RunHeldAtItsRename {
public:
    explicit RunHeldAtItsRename(const std::string& folder) {
        pid_ = ::fork();
        if (pid_ != 0) return;
        ::setpgid(0, 0);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        ::execl("/usr/bin/strace", "strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2",
                "-e", "inject=rename,renameat,renameat2:delay_enter=15000000", T1XLFD_SCALE_BIN, "-j", "1",
                folder.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ~RunHeldAtItsRename() { kill(); }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// SIGKILL in the instant between naming the finished index and renaming it leaves the named
// file, whole; once its run is dead, the next run removes it. (While the run lives, it holds
// the folder, so no other run on it starts; RemovesTheTemporaryFilesOfDeadRunsOnly holds a
// temporary file's own lock.)
TEST(Replaced, AKilledRunsTemporaryFileIsRemovedOnceNoRunHoldsIt) {
    if (::access("/usr/bin/strace", X_OK) != 0) SKIP_OR_FAIL_IN_CI("strace is not installed (scripts/install-deps)");
    TempDir dir;
    writeFonts(dir.path(), 4);
    putOldIndexes({dir.path()});
    RunHeldAtItsRename held(dir.path());
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (temporaryFilesIn(dir.path()).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::vector<std::string> left = temporaryFilesIn(dir.path());
    ASSERT_EQ(left.size(), 1u) << "the run did not reach its rename";
    held.kill();
    EXPECT_EQ(temporaryFilesIn(dir.path()), left) << "SIGKILL left no file: nothing to test";
    const Outcome next = launch({"-j", "1", dir.path()});
    EXPECT_EQ(next.status, 0) << next;
    EXPECT_EQ(temporaryFilesIn(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(readFile(dir / "fonts.scale"), launch({"-j", "1", "-o", "-", dir.path()}).out);
}

TEST(Replaced, RemovesTheTemporaryFilesOfDeadRunsOnly) {
    TempDir dir;
    writeFonts(dir.path(), 4);
    for (const LeftFile& c : kLeftFiles) c.make(dir / c.name);
    // One held by a live run: its lock.
    const std::string held = dir / ".fonts.scale.HeLd01";
    regularFile(held);
    const int lock = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    const Outcome o = launch({"-j", "1", dir.path()});
    EXPECT_EQ(o.status, 0) << o;
    for (const LeftFile& c : kLeftFiles) {
        EXPECT_EQ(fs::exists(fs::symlink_status(dir / c.name)), !c.removed) << c.name;
    }
    EXPECT_TRUE(fs::exists(held)) << "a live run's file was removed";
    ::close(lock);
    // Once its run is gone, the next run removes it; -o FILE's by the name of FILE.
    regularFile(dir / ".out.Ab12Cd");
    ASSERT_EQ(launch({"-j", "1", dir.path()}).status, 0);
    EXPECT_FALSE(fs::exists(held));
    ASSERT_EQ(launch({"-j", "1", "-o", dir / "out", dir.path()}).status, 0);
    EXPECT_FALSE(fs::exists(dir / ".out.Ab12Cd"));
}

// ---------------------------------------------------------------------------------------
// The old index under others' hands: runs at the same time on one folder, the file put in
// another's place while it is opened, and an old index that cannot be read.

// A folder of Type 1 fonts and one font of another format, whose entry only the old index
// holds: a run that loses the old index loses the entry.
const std::string kKeptEntry = "x.ttf -misc-x-medium-r-normal--0-0-0-0-p-0-iso8859-1";

void writeMixedFolder(const std::string& folder) {
    writeFonts(folder, 4);
    std::ofstream(folder + "/x.ttf", std::ios::binary) << std::string("\0\1\0\0", 4) << std::string(64, '\0');
    std::ofstream(folder + "/fonts.scale") << "1\n" << kKeptEntry << "\n";
}

// strace's prefix that slows down the run's openat calls of the folder's index: the when-th
// one (1: the look at the old index, 2: the writer's look at its target, 3: its open).
// The path of strace, "" where it is not installed.
std::string stracePath() {
    const Shell found = shell("command -v strace");
    return found.status == 0 ? found.out.substr(0, found.out.find('\n')) : "";
}

std::vector<std::string> slowedDown(const std::string& folder, const std::string& inject) {
    return {stracePath(),
            "-f",
            "-qq",
            "-o",
            "/dev/null",
            "-e",
            "trace=openat",
            "-e",
            "inject=openat:" + inject,
            "-P",
            folder + "/fonts.scale",
            "--"};
}

// The numbered entries of a /proc folder: processes, or a process's tasks.
std::vector<pid_t> numberedEntries(const std::string& folder) {
    std::vector<pid_t> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            found.push_back(std::stoi(name));
    }
    return found;
}

// The first line of a /proc file, "" where it is gone.
std::string procLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The state letter and the parent of a process or task, from its stat line.
std::pair<char, pid_t> stateAndParent(const std::string& statPath) {
    const std::string line = procLine(statPath);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return {'\0', 0};
    std::istringstream rest(line.substr(close + 1));
    char state = '\0';
    pid_t parent = 0;
    rest >> state >> parent;
    return {state, parent};
}

std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> found;
    for (const pid_t pid : numberedEntries("/proc"))
        if (stateAndParent("/proc/" + std::to_string(pid) + "/stat").second == parent) found.push_back(pid);
    return found;
}

// The program strace runs for this test process (its only child while the slowed run
// starts), 0 before it has started.
pid_t tracedRun() {
    for (const pid_t tracer : childrenOf(::getpid()))
        for (const pid_t traced : childrenOf(tracer)) return traced;
    return 0;
}

bool holdsOpen(pid_t pid, const std::string& file) {
    std::error_code error;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (fs::directory_iterator it(fds, error), end; !error && it != end; it.increment(error)) {
        std::error_code unreadable;
        if (fs::read_symlink(it->path(), unreadable) == file) return true;
    }
    return false;
}

// The task of pid that its tracer keeps stopped inside openat, as "TID: its syscall line"
// (the call's number, arguments, stack and program counter); "" where none is.
std::string stoppedInOpenat(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
    const std::string openat = std::to_string(SYS_openat) + " ";
    for (const pid_t tid : numberedEntries(tasks)) {
        const std::string task = tasks + std::to_string(tid);
        if (stateAndParent(task + "/stat").first != 't') continue;
        const std::string call = procLine(task + "/syscall");
        if (call.rfind(openat, 0) == 0) return std::to_string(tid) + ": " + call;
    }
    return "";
}

// Waits until the slowed run is held up in its slowed openat of the index. Delayed at its
// exit, the call has opened the index: the run holds it. Delayed at its entry, a task stays
// stopped in that one call, which only the delay does: strace lets every other call go on
// at once.
bool heldUpInSlowedCall(const std::string& index, bool delayedAtExit) {
    constexpr auto kStoppedFor = std::chrono::milliseconds(300);
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    std::string stop;
    auto stoppedSince = std::chrono::steady_clock::now();
    for (auto now = stoppedSince; now < deadline; now = std::chrono::steady_clock::now()) {
        if (const pid_t run = tracedRun(); run != 0) {
            if (delayedAtExit && holdsOpen(run, index)) return true;
            if (!delayedAtExit) {
                const std::string seen = stoppedInOpenat(run);
                if (seen.empty() || seen != stop) {
                    stop = seen;
                    stoppedSince = now;
                } else if (now - stoppedSince >= kStoppedFor) {
                    return true;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

struct SlowedRun {
    const char* name;
    const char* inject;  // strace's inject= for the slowed run, after "openat:"
    // While the slowed run waits: a second run on the folder, or the old index swapped for
    // a link to another file.
    bool secondRun;
};

void PrintTo(const SlowedRun& c, std::ostream* os) { *os << c.name; }

class SlowedRuns : public ::testing::TestWithParam<SlowedRun> {};

// Two runs on one folder: the second starts while the first is held up between reading the
// old index and replacing it (the order in which they take the folder is theirs). Both
// succeed and the index keeps the old entry. A file put in the old index's place once it
// was looked at is never read: the entries kept are the old index's.
TEST_P(SlowedRuns, NothingKeptIsLost) {
    const SlowedRun& c = GetParam();
    if (kSanitizedBuild) GTEST_SKIP() << "the leak checker of the sanitizers' runtime does not work under strace";
    if (stracePath().empty()) SKIP_OR_FAIL_IN_CI("strace is not installed");
    TempDir dir;
    writeMixedFolder(dir.path());
    const Outcome plainRun = launch({"-j", "1", dir.path()});
    ASSERT_EQ(plainRun.status, 0) << plainRun;
    const Written plain = writtenBy(plainRun, {dir.path()});
    ASSERT_NE(plain.indexes[0].find(kKeptEntry + "\n"), std::string::npos);
    std::ofstream(dir.path() + "/fonts.scale") << "1\n" << kKeptEntry << "\n";
    const std::string other = dir / "other.scale";
    std::ofstream(other) << "1\nx.ttf -misc-other-medium-r-normal--0-0-0-0-p-0-iso8859-1\n";
    Launch slow;
    slow.prefix = slowedDown(dir.path(), c.inject);
    slow.args = {"-j", "1", dir.path()};
    Outcome slowed, second;
    std::thread first([&] { slowed = launch(slow); });
    const bool delayedAtExit = std::string_view(c.inject).starts_with("delay_exit");
    EXPECT_TRUE(heldUpInSlowedCall(dir.path() + "/fonts.scale", delayedAtExit))
        << c.name << ": the slowed run never reached its slowed call";
    if (c.secondRun) {
        second = launch({"-j", "1", dir.path()});
    } else {
        fs::create_symlink(other, dir / "link");
        fs::rename(dir / "link", dir / "fonts.scale");
    }
    first.join();
    EXPECT_EQ(slowed.status, 0) << c.name << ": " << slowed;
    EXPECT_EQ(slowed.err, plain.err) << c.name;
    if (c.secondRun) {
        EXPECT_EQ(second.status, 0) << c.name << ": " << second;
        EXPECT_EQ(second.err, plain.err) << c.name;
        EXPECT_EQ(readFile(dir / "fonts.scale"), plain.indexes[0]) << c.name;
    } else {
        // The link is followed by the writer, as any index's: the file it names gets the
        // index, with the entry of the file that was looked at.
        EXPECT_EQ(readFile(other), plain.indexes[0]) << c.name;
    }
    EXPECT_EQ(temporaryFilesIn(dir.path()), std::vector<std::string>{}) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    OldIndex, SlowedRuns,
    ::testing::Values(SlowedRun{"SecondRunWhileTheOldIndexIsLookedAt", "delay_exit=2500000:when=1", true},
                      SlowedRun{"SecondRunWhileTheTargetIsLookedAt", "delay_enter=2500000:when=2", true},
                      SlowedRun{"SecondRunWhileTheTargetIsOpened", "delay_enter=2500000:when=3", true},
                      SlowedRun{"SwappedOnceLookedAt", "delay_exit=1500000:when=1", false}),
    [](const auto& info) { return std::string(info.param.name); });

// An old index that is there but cannot be opened or read is never replaced, wherever the
// reading fails: one line, status 1, the old index as it was and nothing left behind.
struct UnreadableOldIndex {
    const char* name;
    const char* error;
    std::string calls;
    const char* message;  // after "PATH/fonts.scale: "
};

void PrintTo(const UnreadableOldIndex& c, std::ostream* os) { *os << c.name; }

class UnreadableOldIndexes : public ::testing::TestWithParam<UnreadableOldIndex> {};

TEST_P(UnreadableOldIndexes, OneLineAndTheOldIndexKept) {
    if (kSanitizedBuild) GTEST_SKIP() << kNeedsPlainRuntime;
    const UnreadableOldIndex& c = GetParam();
    TempDir dir;
    writeFonts(dir.path(), 4);
    // Some 190 KiB of names of f0.pfb: read in three pieces of 64 KiB.
    std::string old = "3001\n" + kKeptEntry + "\n";
    for (int i = 0; i < 3000; ++i)
        old += "f0.pfb -old-family" + std::to_string(i) + "-medium-r-normal--0-0-0-0-p-0-iso8859-1\n";
    std::ofstream(dir.path() + "/x.ttf", std::ios::binary) << std::string("\0\1\0\0", 4) << std::string(64, '\0');
    std::ofstream(dir.path() + "/fonts.scale") << old;
    const std::vector<std::string> before = namesIn(dir.path());
    Launch run;
    run.prefix = {SYSCALL_FAIL_BIN, c.error, c.calls, "--"};
    run.args = {"-j", "1", dir.path()};
    const Outcome o = launch(run);
    EXPECT_EQ(o.status, 1) << c.name << ": " << o;
    EXPECT_EQ(o.err, "t1xlfd-scale: " + dir.path() + "/fonts.scale: " + c.message + "\n") << c.name;
    EXPECT_EQ(readFile(dir / "fonts.scale"), old) << c.name;
    EXPECT_EQ(namesIn(dir.path()), before) << c.name << ": a file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    OldIndex, UnreadableOldIndexes,
    ::testing::Values(UnreadableOldIndex{"FirstReadFails", "EIO", "pread64:2==65536",
                                         "not replaced: cannot read the entries it holds: Input/output error"},
                      UnreadableOldIndex{"ThirdReadFails", "EIO", "pread64:3==131072",
                                         "not replaced: cannot read the entries it holds: Input/output error"},
                      UnreadableOldIndex{"LookRefused", "EACCES", "openat:2==" + std::to_string(O_PATH | O_CLOEXEC),
                                         "not replaced: cannot open it for reading: Permission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

// What holds the runs apart: a lock on the folder itself. A run waits while another process
// holds it, writes nothing meanwhile, and goes on once it is released.
TEST(OldIndex, ARunWaitsWhileTheFolderIsLocked) {
    TempDir dir;
    writeMixedFolder(dir.path());
    const std::string old = readFile(dir / "fonts.scale");
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    std::atomic<bool> done{false};
    Outcome o;
    std::thread run([&] {
        o = launch({"-j", "1", dir.path()});
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_FALSE(done) << "the run did not wait for the lock";
    EXPECT_EQ(readFile(dir / "fonts.scale"), old);
    ::flock(folder, LOCK_UN);
    run.join();
    ::close(folder);
    EXPECT_EQ(o.status, 0) << o;
    EXPECT_NE(readFile(dir / "fonts.scale").find(kKeptEntry + "\n"), std::string::npos);
}

// A run that replaces no file takes no lock: -o naming a character device (here through a
// link in a locked folder) is written at once.
TEST(OldIndex, AnOutputIntoADeviceTakesNoLock) {
    TempDir fonts, out;
    writeMixedFolder(fonts.path());
    fs::create_symlink("/dev/null", out / "null");
    const int folder = ::open(out.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    const Outcome o = launch({"-j", "1", "-o", out.path() + "/null", fonts.path()});
    ::close(folder);
    EXPECT_EQ(o.status, 0) << o;
    EXPECT_FALSE(o.timedOut) << "the run waited for the lock of the device's folder";
}

}  // namespace
