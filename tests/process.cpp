/*
 * Starts a program, feeds its standard input and collects both its outputs in one poll loop, so
 * that a full pipe on one stream cannot block the others. runProgram builds the argument list and
 * the pipes, forks, and leaves the child to startChild, which wires the streams and calls exec.
 * The parent then sends what FeedCursor hands out, appends what it reads to the Result, and reaps
 * the child only after both outputs have ended.
 */
#include "process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace testing_support {
namespace {

// Hands out the bytes of a Feed in order.
class FeedCursor {
public:
    explicit FeedCursor(const Feed& feed) : feed_(feed) {}

    // Points data at the next bytes to send and returns how many; 0 at the end.
    std::size_t next(const char*& data) {
        if (headSent_ < feed_.head.size()) {
            data = feed_.head.data() + headSent_;
            return feed_.head.size() - headSent_;
        }
        if (repeatSent_ < feed_.repeatBytes && !feed_.pattern.empty()) {
            // The block is whole patterns of at least 65536 bytes, built on first use: "abc" gives
            // 65538. After 4 bytes sent the offset is 4 % 3 = 1, so the next piece starts at "b"
            // and the pattern runs on unbroken.
            if (block_.empty()) {
                while (block_.size() < (1u << 16)) block_ += feed_.pattern;
            }
            const std::uint64_t offset = repeatSent_ % feed_.pattern.size();
            const std::uint64_t left = feed_.repeatBytes - repeatSent_;
            data = block_.data() + offset;
            return static_cast<std::size_t>(std::min<std::uint64_t>(block_.size() - offset, left));
        }
        if (tailSent_ < feed_.tail.size()) {
            data = feed_.tail.data() + tailSent_;
            return feed_.tail.size() - tailSent_;
        }
        return 0;
    }

    // Repeats the tests of next, so n counts for the part next last pointed into; it must not
    // exceed what next returned.
    void advance(std::size_t n) {
        if (headSent_ < feed_.head.size()) {
            headSent_ += n;
        } else if (repeatSent_ < feed_.repeatBytes && !feed_.pattern.empty()) {
            repeatSent_ += n;
        } else {
            tailSent_ += n;
        }
    }

private:
    // Held by reference: the Feed must outlive the cursor.
    const Feed& feed_;
    std::string block_;
    std::size_t headSent_ = 0;
    std::uint64_t repeatSent_ = 0;
    std::size_t tailSent_ = 0;
};

// Reads errno, so call it straight after the call it judges.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void setNonBlocking(int fd) { check(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0, "fcntl"); }

// Child side: only async-signal-safe calls from here to exec.
[[noreturn]] void startChild(const Invocation& run, char* const* argv, int in[2], int out[2], int err[2]) {
    if (run.stdinMode == Stream::Closed) {
        close(0);
    } else {
        dup2(in[0], 0);
    }
    if (run.stdoutMode == Stream::Closed) {
        close(1);
    } else if (run.stdoutMode == Stream::DevFull) {
        int full = open("/dev/full", O_WRONLY);
        dup2(full, 1);
        close(full);
    } else {
        dup2(out[1], 1);
    }
    // Copies made by dup2 do not inherit close-on-exec, so they survive the exec.
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
        if (fd > 2) close(fd);
    }
    // The folder changes before exec, so a relative program path is resolved inside workDir.
    if (!run.workDir.empty() && chdir(run.workDir.c_str()) != 0) _exit(127);
    execv(argv[0], argv);
    _exit(127);
}

}  // namespace

Result runProgram(const std::string& program, const Invocation& run) {
    // A child that stops reading early must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> words;
    std::string rssFile;
    if (run.measureMemory) {
        char pattern[] = "/tmp/t1xlfd-rss-XXXXXX";
        const int fd = mkstemp(pattern);
        check(fd >= 0, "mkstemp");
        close(fd);
        rssFile = pattern;
        words = {RSS_PROBE_BIN, rssFile};
    }
    words.push_back(program);
    words.insert(words.end(), run.args.begin(), run.args.end());
    // argv points into the strings of words, so words must not change from here on. Building it
    // before the fork keeps allocation out of the child.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int in[2], out[2], err[2];
    check(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0, "pipe");
    const pid_t pid = fork();
    check(pid >= 0, "fork");
    if (pid == 0) startChild(run, argv.data(), in, out, err);
    // A write end of an output pipe left open here would keep that pipe from ever reaching its
    // end, and the loop below would not stop.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    for (int fd : {in[1], out[0], err[0]}) setNonBlocking(fd);

    Result result;
    FeedCursor feed(run.input);
    timespec started{};
    clock_gettime(CLOCK_MONOTONIC, &started);
    bool signalPending = run.signal != 0;
    int inFd = in[1];
    int outFd = out[0];
    int errFd = err[0];
    char chunk[1 << 16];
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3];
        int count = 0;
        if (inFd >= 0) fds[count++] = {inFd, POLLOUT, 0};
        if (outFd >= 0) fds[count++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[count++] = {errFd, POLLIN, 0};
        timespec timeout{};
        if (signalPending) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long elapsed = (now.tv_sec - started.tv_sec) * 1000000000L + (now.tv_nsec - started.tv_nsec);
            if (elapsed >= run.signalAfterNanoseconds) {
                // The child is not reaped before the loop ends, so pid still means it, even if it
                // has already exited.
                kill(pid, run.signal);
                signalPending = false;
            } else {
                const long left = run.signalAfterNanoseconds - elapsed;
                timeout = {left / 1000000000L, left % 1000000000L};
            }
        }
        if (ppoll(fds, count, signalPending ? &timeout : nullptr, nullptr) < 0) {
            check(errno == EINTR, "poll");
            continue;
        }
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                const char* data = nullptr;
                const std::size_t size = feed.next(data);
                const ssize_t n = size == 0 ? 0 : write(inFd, data, size);
                if (n > 0) feed.advance(static_cast<std::size_t>(n));
                // An exhausted feed closes the pipe, which the child sees as end of input. EAGAIN
                // keeps it open for the next poll; other errors, such as EPIPE from a child that
                // stopped reading, end the feeding.
                if (size == 0 || (n < 0 && errno != EAGAIN)) {
                    close(inFd);
                    inFd = -1;
                }
            } else {
                int& fd = fds[i].fd == outFd ? outFd : errFd;
                std::string& sink = fds[i].fd == outFd ? result.out : result.err;
                const ssize_t n = read(fd, chunk, sizeof chunk);
                if (n > 0) {
                    sink.append(chunk, static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EAGAIN) {
                    close(fd);
                    fd = -1;
                }
            }
        }
    }
    if (inFd >= 0) close(inFd);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) check(errno == EINTR, "waitpid");
    // A child killed by signal 9 gives 137, as in a shell.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!rssFile.empty()) {
        if (std::FILE* in = std::fopen(rssFile.c_str(), "r")) {
            // An empty file, left when the probe wrote nothing, gives -1.
            if (std::fscanf(in, "%ld", &result.maxRssKiB) != 1) result.maxRssKiB = -1;
            std::fclose(in);
        }
        unlink(rssFile.c_str());
    }
    return result;
}

Result runProgram(const std::string& program, std::vector<std::string> args, const std::string& input) {
    Invocation run;
    run.args = std::move(args);
    run.input.head = input;
    return runProgram(program, run);
}

}  // namespace testing_support
