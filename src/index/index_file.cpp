#include "index/index_file.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <iterator>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output.hpp"

namespace t1xlfd {
namespace {

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links ends at (which may not exist yet), or path itself.
Problem followLinks(const std::string& path, std::string& target) {
    target = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return {};
        char link[PATH_MAX];
        const ssize_t n = ::readlink(target.c_str(), link, sizeof link - 1);
        if (n < 0) return failure("cannot read the symbolic link", errno);
        const std::string text(link, static_cast<std::size_t>(n));
        target = text[0] == '/' ? text : folderOf(target) + "/" + text;
    }
    return failure("cannot follow the symbolic link", ELOOP);
}

// ".NAME.XXXXXX" beside the target, NAME cut so that the whole still fits in a file name.
std::string temporaryNameFor(const std::string& target) {
    constexpr std::size_t kNameMax = 255;
    constexpr std::size_t kAround = 8;  // "." before, ".XXXXXX" after
    std::string base = baseNameOf(target);
    if (base.size() > kNameMax - kAround) base.resize(kNameMax - kAround);
    return folderOf(target) + "/." + base + ".XXXXXX";
}

mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The mode, owner and group the new file takes over from the one it replaces.
Problem takeOverAttributes(int fd, const struct stat* existing) {
    if (existing == nullptr) {
        return ::fchmod(fd, newFileMode()) == 0 ? Problem{} : failure("cannot set the file mode", errno);
    }
    if (::geteuid() == 0 && ::fchown(fd, existing->st_uid, existing->st_gid) != 0) {
        return failure("cannot set the owner", errno);
    }
    if (::fchmod(fd, existing->st_mode & 07777) != 0) return failure("cannot set the file mode", errno);
    return {};
}

// Makes a finished rename durable. Not every file system can sync a folder; that is no
// reason to call the new index lost.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

Problem writeAndSync(int fd, const std::function<bool(int fd)>& writeContent) {
    if (!writeContent(fd)) return failure("cannot write", errno);
    if (::fsync(fd) != 0) return failure("cannot sync", errno);
    return {};
}

// The signals whose default action ends the process and that can be caught: while a
// temporary file exists they are held back, so that none of them can leave it behind.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGPIPE, SIGALRM, SIGTERM, SIGUSR1,
                                  SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

bool endsTheProcess(int signal) {
    if (std::find(std::begin(kEndingSignals), std::end(kEndingSignals), signal) != std::end(kEndingSignals))
        return true;
    return signal >= SIGRTMIN && signal <= SIGRTMAX;
}

// Whether the signal would end this process now: it is neither ignored nor handled.
bool wouldEnd(int signal) {
    struct sigaction action {};
    return ::sigaction(signal, nullptr, &action) == 0 && !(action.sa_flags & SA_SIGINFO) &&
           action.sa_handler == SIG_DFL;
}

// Holds back, while a temporary file exists, the signals that would end the process; one
// that came in the meantime is delivered on release, once the temporary file is gone and
// the old index is still in place. A signal ignored (as under nohup) stays ignored: a
// blocked signal is pending even when its disposition is to ignore it, and must not count.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigemptyset(&held_);
        for (int signal = 1; signal < NSIG; ++signal) {
            if (endsTheProcess(signal) && wouldEnd(signal)) sigaddset(&held_, signal);
        }
        ::sigprocmask(SIG_BLOCK, &held_, &previous_);
    }
    ~EndingSignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

    bool arrived() const {
        sigset_t pending;
        sigemptyset(&pending);
        ::sigpending(&pending);
        for (int signal = 1; signal < NSIG; ++signal) {
            if (sigismember(&held_, signal) == 1 && sigismember(&pending, signal) == 1) return true;
        }
        return false;
    }

private:
    sigset_t held_;
    sigset_t previous_;
};

// A temporary file removed with the object unless kept.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string name) : name_(std::move(name)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!kept_) ::unlink(name_.c_str());
    }
    const std::string& name() const { return name_; }
    void keep() { kept_ = true; }

private:
    std::string name_;
    bool kept_ = false;
};

// A device or a FIFO (-o /dev/null, -o /dev/stdout, a pipe to a reader) is written
// directly: renaming over it would replace it.
Problem writeIntoStream(const std::string& target, const std::function<bool(int fd)>& writeContent) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failure("cannot open", errno);
    Problem problem;
    if (!writeContent(fd)) problem = failure("cannot write", errno);
    if (::close(fd) != 0 && !problem) problem = failure("cannot write", errno);
    return problem;
}

}  // namespace

Problem replaceFileAtomically(const std::string& path, const std::string& text) {
    return replaceFileAtomically(path, [&text](int fd) { return writeAll(fd, text.data(), text.size()); });
}

Problem replaceFileAtomically(const std::string& path, const std::function<bool(int fd)>& writeContent) {
    std::string target;
    if (const Problem problem = followLinks(path, target)) return problem;
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && (S_ISCHR(existing.st_mode) || S_ISFIFO(existing.st_mode)))
        return writeIntoStream(target, writeContent);
    if (exists && !S_ISREG(existing.st_mode)) return failure("not a regular file, a character device or a FIFO");

    const EndingSignalsHeld held;
    std::string name = temporaryNameFor(target);
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return failure("cannot create a temporary file", errno);
    TemporaryFile temporary(std::move(name));

    Problem problem = takeOverAttributes(fd, exists ? &existing : nullptr);
    if (!problem) problem = writeAndSync(fd, writeContent);
    if (::close(fd) != 0 && !problem) problem = failure("cannot write", errno);
    if (!problem && held.arrived()) problem = failure("interrupted");
    if (!problem && ::rename(temporary.name().c_str(), target.c_str()) != 0) problem = failure("cannot replace", errno);
    if (problem) return problem;
    temporary.keep();
    syncFolder(folderOf(target));
    return {};
}

}  // namespace t1xlfd
