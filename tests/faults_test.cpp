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
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
    ::_exit(127);
}

Outcome launch(const Launch& run) {
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> words = run.prefix;
    words.push_back(T1XLFD_SCALE_BIN);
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

INSTANTIATE_TEST_SUITE_P(
    Syscalls, FailingCalls,
    ::testing::Values(FailingCall{"NoForkAtFourReaders", "EAGAIN", kForks.c_str(), 1, {"-j", "4"}},
                      FailingCall{"NoForkWithSeveralFolders", "EAGAIN", kForks.c_str(), 3, {"-j", "4"}},
                      FailingCall{"NoMemfdSystemCall", "ENOSYS", "memfd_create", 1, {"-j", "4"}},
                      FailingCall{"MemfdRefused", "EPERM", "memfd_create", 2, {}},
                      FailingCall{"NoFileMappings", "ENOMEM", "mmap:4!=-1", 1, {"-j", "4"}},
                      FailingCall{"NoFileMappingsAtOneReader", "ENOMEM", "mmap:4!=-1", 1, {"-j", "1"}},
                      FailingCall{"NoPipes", "EMFILE", "pipe,pipe2", 1, {"-j", "4"}}),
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

// RLIMIT_NPROC binds only users other than root: the folders go to nobody, who runs both.
TEST(Limits, OneProcessPerUserIndexesEveryFolder) {
    if (kSanitizedBuild) GTEST_SKIP() << kNeedsPlainRuntime;
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    if (::access(T1XLFD_SCALE_BIN, R_OK | X_OK) != 0) GTEST_SKIP() << "program not found";
    std::vector<TempDir> scratch(3);
    std::vector<std::string> folders;
    for (const TempDir& dir : scratch) {
        writeFonts(dir.path(), 40);
        putOldIndexes({dir.path()});
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            ASSERT_EQ(::chown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        ASSERT_EQ(::chown(dir.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        folders.push_back(dir.path());
    }
    Launch run;
    run.user = {{nobody->pw_uid, nobody->pw_gid}};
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

std::vector<int> fatalSignals() {
    std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGALRM, SIGUSR1,
                                SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO};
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
};

void PrintTo(const HostileEncodings& c, std::ostream* os) { *os << c.name; }

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

const HostileEncodings kHostile[] = {
    {"EntryIsDevZero",
     [](const std::string& f) { writeText(f + "/encodings.dir", "1\nzero-enc /dev/zero\n"); },
     "/dev/zero",
     {},
     {}},
    {"Fifo",
     [](const std::string& f) { ASSERT_EQ(::mkfifo((f + "/encodings.dir").c_str(), 0644), 0); },
     "encodings.dir",
     {},
     {}},
    {"Folder", [](const std::string& f) { fs::create_directory(f + "/encodings.dir"); }, "encodings.dir", {}, {}},
    {"SymbolicLinkToDevZero",
     [](const std::string& f) { fs::create_symlink("/dev/zero", f + "/encodings.dir"); },
     "encodings.dir",
     {},
     {}},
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
     {"FONT_ENCODINGS_DIRECTORY=/nonexistent/encodings.dir"}},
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
            const auto found = std::find(extra.begin(), extra.end(), line);
            EXPECT_NE(found, extra.end()) << "message missing: " << line;
            if (found != extra.end()) extra.erase(found);
        }
        ASSERT_EQ(extra.size(), 1u) << o;
        EXPECT_TRUE(extra[0].starts_with("t1xlfd-scale: ")) << extra[0];
        EXPECT_NE(extra[0].find(c.refused), std::string::npos) << extra[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, HostileEncodingsDir, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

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
    for (const std::string& path : testing_support::installedType1Fonts()) {
        if (fs::path(path).filename() == fileName) return path;
    }
    return "";
}

// The block number after "(IND):" in debugfs's stat of the file, or -1.
long indirectBlockOf(const std::string& debugfsStat) {
    const std::size_t at = debugfsStat.find("(IND):");
    return at == std::string::npos ? -1 : std::strtol(debugfsStat.c_str() + at + 6, nullptr, 10);
}

#define SKIP_OR_FAIL_IN_CI(why)                       \
    do {                                              \
        if (testing_support::inCi()) FAIL() << (why); \
        GTEST_SKIP() << (why);                        \
    } while (false)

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
