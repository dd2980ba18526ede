#include "index_file.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_descriptor.hpp"
#include "phase_timer.hpp"
#include "output.hpp"
#include "path_parts.hpp"

namespace t1xlfd {
namespace {

// The folder a path names its file in, as open(2) takes it: "." for a bare name.
std::string folderOf(const std::string& path) {
    const std::string_view folder = splitPath(path).folder;
    if (folder.empty()) return ".";
    return std::string(folder.size() == 1 ? folder : folder.substr(0, folder.size() - 1));
}

std::string baseNameOf(const std::string& path) { return std::string(splitPath(path).name); }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string procPathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The file a chain of symbolic links ends at, or path itself: only where /proc cannot say
// where the kernel found it. What it finds is trusted only once it is seen to be the file
// the kernel opened.
std::string followLinksByHand(const std::string& path) {
    std::string target = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(target.c_str(), link, sizeof link - 1);
        if (n <= 0) return target;
        const std::string text(link, static_cast<std::size_t>(n));
        target = text[0] == '/' ? text : folderOf(target) + "/" + text;
    }
    return target;
}

// Where the kernel found the file open as fd: the path /proc gives for it.
std::string pathTheKernelFound(int fd) {
    char path[PATH_MAX];
    const ssize_t n = ::readlink(procPathOf(fd).c_str(), path, sizeof path);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path || path[0] != '/') return {};
    return std::string(path, static_cast<std::size_t>(n));
}

// The folder holding the file at path, and its name there, when that name in that folder
// is the very file `file` describes (a link is not followed there).
struct Place {
    FileDescriptor folder;
    std::string name;
};

bool placeIfItHolds(const std::string& path, const struct stat& file, Place& place) {
    if (path.empty()) return false;
    FileDescriptor folder(::open(folderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat there {};
    const std::string name = baseNameOf(path);
    if (!folder || name.empty() || ::fstatat(folder.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(there, file)) {
        return false;
    }
    place = {std::move(folder), name};
    return true;
}

// A random name ".NAME.XXXXXX" for a temporary file beside NAME, cut so that the whole
// still fits in a file name.
std::string temporaryNameFor(const std::string& name) {
    constexpr std::size_t kNameMax = 255;
    constexpr std::size_t kAround = 8;  // "." before, ".XXXXXX" after
    constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string base = name.substr(0, kNameMax - kAround);
    unsigned char noise[6] = {};
    if (::getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long long mixed = static_cast<unsigned long long>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^
                                   static_cast<unsigned long long>(::getpid());
        for (unsigned char& byte : noise) {
            byte = static_cast<unsigned char>(mixed);
            mixed = mixed >> 8 | mixed << 56;
        }
    }
    std::string temporary = "." + base + ".";
    for (const unsigned char byte : noise) temporary += kLetters[byte % (sizeof kLetters - 1)];
    return temporary;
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
void syncFolder(int folder) {
    const FileDescriptor fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

// Whether the default action of the signal ends the process (with or without a core):
// every signal but those whose default is to be ignored, to stop or to continue.
bool endsByDefault(int signal) {
    switch (signal) {
        case SIGCHLD:
        case SIGCONT:
        case SIGURG:
        case SIGWINCH:
        case SIGSTOP:
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU:
        case SIGKILL:
            return false;
        default:
            return true;
    }
}

// Whether the signal would end this process now: it is neither ignored nor handled.
bool wouldEnd(int signal) {
    struct sigaction action {};
    return ::sigaction(signal, nullptr, &action) == 0 && !(action.sa_flags & SA_SIGINFO) &&
           action.sa_handler == SIG_DFL;
}

// Holds back, while the new index is written and put in place, every signal that would end
// the process and can be caught, those that dump a core among them (SIGSEGV, SIGBUS,
// SIGABRT sent by kill); one that came in the meantime is delivered on release, once the
// temporary file is gone and the old index is still in place. A signal ignored (as under
// nohup) stays ignored: a blocked signal is pending even when its disposition is to
// ignore it, and must not count. A fault of the program itself is not held: the kernel
// ends the process at once.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigemptyset(&held_);
        for (int signal = 1; signal < NSIG; ++signal) {
            if (endsByDefault(signal) && wouldEnd(signal)) sigaddset(&held_, signal);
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

// A name in a folder removed with the object unless kept.
class TemporaryName {
public:
    TemporaryName(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    ~TemporaryName() {
        if (!kept_) ::unlinkat(folder_, name_.c_str(), 0);
    }
    const std::string& name() const { return name_; }
    void keep() { kept_ = true; }

private:
    int folder_;
    std::string name_;
    bool kept_ = false;
};

// Where the new index goes, as the kernel found it.
struct Target {
    Place place;
    bool exists = false;           // a file is there to be replaced
    struct stat existing {};       // that file
    bool placeholder = false;      // it is an empty file this run made to follow a dangling link
    PhaseTimer* phases = nullptr;  // where the steps of writing are noted, if anywhere
};

void note(const Target& target, const char* phase) {
    if (target.phases != nullptr) target.phases->note(phase);
}

Problem writeAndSync(const Target& target, int fd, const std::function<bool(int fd)>& writeContent) {
    if (!writeContent(fd)) return failure("cannot write", errno);
    note(target, "the new file written");
    if (::fsync(fd) != 0) return failure("cannot sync", errno);
    note(target, "the new file synced");
    return {};
}

// Renames the finished file `from` of the target's folder over the target.
Problem putInPlace(const Target& target, TemporaryName& from) {
    const int folder = target.place.folder.get();
    if (::renameat(folder, from.name().c_str(), folder, target.place.name.c_str()) != 0) {
        return failure("cannot replace", errno);
    }
    from.keep();
    note(target, "renamed over the old file");
    return {};
}

// The new index as a file without a name while it is written (O_TMPFILE), named only to be
// renamed over the target, or, for a new index, linked under the target's name at once:
// nothing is left behind by a run that dies while it writes. false in `tried` where the
// file system or the system has no such file or cannot link one; then nothing happened.
Problem writeUnnamed(const Target& target, const std::function<bool(int fd)>& writeContent,
                     const EndingSignalsHeld& held, bool& tried) {
    const int folder = target.place.folder.get();
    FileDescriptor file(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    tried = static_cast<bool>(file);
    if (!tried) return {};
    Problem problem = takeOverAttributes(file.get(), target.exists ? &target.existing : nullptr);
    if (!problem) problem = writeAndSync(target, file.get(), writeContent);
    if (!problem && held.arrived()) problem = failure("interrupted");
    if (problem) return problem;
    const std::string source = procPathOf(file.get());
    if (!target.exists &&
        ::linkat(AT_FDCWD, source.c_str(), folder, target.place.name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        note(target, "linked under its name");
        return {};
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        TemporaryName named(folder, temporaryNameFor(target.place.name));
        if (::linkat(AT_FDCWD, source.c_str(), folder, named.name().c_str(), AT_SYMLINK_FOLLOW) != 0) {
            named.keep();  // nothing was made under that name
            if (errno == EEXIST) continue;
            break;
        }
        return putInPlace(target, named);
    }
    tried = false;  // the file cannot be named: written again under a name of its own
    return {};
}

// The new index under a temporary name of its own from the start, renamed over the target.
Problem writeNamed(const Target& target, const std::function<bool(int fd)>& writeContent,
                   const EndingSignalsHeld& held) {
    const int folder = target.place.folder.get();
    for (int attempt = 0; attempt < 100; ++attempt) {
        TemporaryName named(folder, temporaryNameFor(target.place.name));
        FileDescriptor file(
            ::openat(folder, named.name().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file) {
            named.keep();
            if (errno == EEXIST) continue;
            return failure("cannot create a temporary file", errno);
        }
        Problem problem = takeOverAttributes(file.get(), target.exists ? &target.existing : nullptr);
        if (!problem) problem = writeAndSync(target, file.get(), writeContent);
        if (!file.close() && !problem) problem = failure("cannot write", errno);
        if (!problem && held.arrived()) problem = failure("interrupted");
        return problem ? problem : putInPlace(target, named);
    }
    return failure("cannot create a temporary file", EEXIST);
}

// A device or a FIFO (-o /dev/null, -o /dev/stdout, a pipe to a reader) is written
// directly: renaming over it would replace it. A FIFO is opened without waiting, so that
// one without a reader is refused at once; the opened file must be the one first looked at.
Problem writeIntoStream(const std::string& path, const struct stat& looked,
                        const std::function<bool(int fd)>& writeContent) {
    FileDescriptor stream(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!stream) {
        if (errno == ENXIO && S_ISFIFO(looked.st_mode)) return failure("a FIFO without a reader: nothing written");
        return failure("cannot open", errno);
    }
    struct stat opened {};
    if (::fstat(stream.get(), &opened) != 0 || !sameFile(opened, looked)) {
        return failure("changed while it was opened: nothing written");
    }
    const int flags = ::fcntl(stream.get(), F_GETFL);
    if (flags < 0 || ::fcntl(stream.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return failure("cannot open", errno);
    Problem problem;
    if (!writeContent(stream.get())) problem = failure("cannot write", errno);
    if (!stream.close() && !problem) problem = failure("cannot write", errno);
    return problem;
}

// The target when nothing is at path: a new file in path's folder.
Problem newTarget(const std::string& path, Target& target) {
    target.place.folder = FileDescriptor(::open(folderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!target.place.folder) return failure("cannot create", errno);
    target.place.name = baseNameOf(path);
    return {};
}

// A regular file the kernel reached through path, with all its checks (fs.protected_symlinks
// among them): it is replaced only if this process may open it for writing, and in the
// folder the kernel found it in, under the name it found it by.
Problem existingTarget(const std::string& path, const struct stat& looked, Target& target) {
    FileDescriptor writable(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!writable) return failure("not replaced: cannot open it for writing", errno);
    struct stat opened {};
    if (::fstat(writable.get(), &opened) != 0 || !sameFile(opened, looked)) {
        return failure("changed while it was opened: not replaced");
    }
    if (!placeIfItHolds(pathTheKernelFound(writable.get()), opened, target.place) &&
        !placeIfItHolds(followLinksByHand(path), opened, target.place)) {
        return failure("not replaced: cannot tell the folder of the file it leads to");
    }
    target.exists = true;
    target.existing = opened;
    return {};
}

// A dangling symbolic link at path: the kernel follows it and makes the file it names,
// empty, with its own checks; that file is then replaced like any other.
Problem placeholderTarget(const std::string& path, Target& target) {
    FileDescriptor made(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, newFileMode()));
    if (!made) return failure("cannot create", errno);
    struct stat info {};
    if (::fstat(made.get(), &info) != 0 || !S_ISREG(info.st_mode)) return failure("not a regular file");
    target.placeholder = info.st_size == 0;
    return existingTarget(path, info, target);
}

// Removes the empty file a failed run made to follow a dangling link, if it is still there.
void removePlaceholder(const Target& target) {
    struct stat there {};
    const int folder = target.place.folder.get();
    if (::fstatat(folder, target.place.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(there, target.existing) && there.st_size == 0) {
        ::unlinkat(folder, target.place.name.c_str(), 0);
    }
}

}  // namespace

Problem replaceFileAtomically(const std::string& path, const std::string& text, TargetKind kind) {
    return replaceFileAtomically(
        path, [&text](int fd) { return writeAll(fd, text.data(), text.size()); }, kind);
}

Problem replaceFileAtomically(const std::string& path, const std::function<bool(int fd)>& writeContent, TargetKind kind,
                              PhaseTimer* phases) {
    Target target;
    target.phases = phases;
    const FileDescriptor looked(::open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat info {};
    Problem found;
    if (looked) {
        if (::fstat(looked.get(), &info) != 0) return failure("cannot open", errno);
        const bool stream = S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode);
        if (stream && kind == TargetKind::OutputFile) return writeIntoStream(path, info, writeContent);
        if (!S_ISREG(info.st_mode)) {
            return failure(kind == TargetKind::OutputFile ? "not a regular file, a character device or a FIFO"
                                                          : "not a regular file: a folder's index must be one");
        }
        found = existingTarget(path, info, target);
    } else if (errno != ENOENT) {
        return failure("cannot open", errno);
    } else if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        found = placeholderTarget(path, target);
    } else {
        found = newTarget(path, target);
    }
    if (found) return found;

    Problem problem;
    {
        const EndingSignalsHeld held;
        bool unnamed = false;
        problem = writeUnnamed(target, writeContent, held, unnamed);
        if (!unnamed) problem = writeNamed(target, writeContent, held);
        if (problem && target.placeholder) removePlaceholder(target);
        if (!problem) {
            syncFolder(target.place.folder.get());
            note(target, "the folder synced");
        }
    }
    return problem;
}

}  // namespace t1xlfd
