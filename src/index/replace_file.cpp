#include "replace_file.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "ascii.hpp"
#include "file_descriptor.hpp"
#include "phase_timer.hpp"
#include "output.hpp"
#include "path_parts.hpp"

namespace t1xlfd {
namespace {

std::string baseNameOf(const std::string& path) { return std::string(splitPath(path).name); }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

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
        target = text[0] == '/' ? text : folderOfPath(target) + "/" + text;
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

// A failure of the system rather than of the path (no descriptor, no memory): what a message
// must name, since the path may well be right.
bool systemFailed(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

// systemError is set where the folder could not be opened for such a failure.
bool placeIfItHolds(const std::string& path, const struct stat& file, Place& place, int& systemError) {
    if (path.empty()) return false;
    FileDescriptor folder(::open(folderOfPath(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder && systemFailed(errno)) systemError = errno;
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

// The extended attribute that holds a file's access ACL. Where a file has one, the group
// bits of its mode are the ACL's mask, not the owning group's rights: copying the mode alone
// would give the owning group the mask's rights, more than it had.
constexpr char kAccessAcl[] = "system.posix_acl_access";

// The value of the extended attribute `name` of fd; false, with errno set, where it has none
// (ENODATA) or it cannot be read.
bool attributeValue(int fd, const char* name, std::vector<char>& value) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;  // ERANGE: it grew in between
    }
    return false;
}

bool noAttributes(int error) { return error == ENODATA || error == ENOTSUP; }

// The new file gets the old one's access ACL, or none where the old one had none (a default
// ACL of the folder may have given it one).
Problem takeOverAcl(int fd, int old) {
    std::vector<char> acl;
    if (!attributeValue(old, kAccessAcl, acl)) {
        if (!noAttributes(errno)) return failure("not replaced: cannot read its ACL", errno);
        if (::fremovexattr(fd, kAccessAcl) != 0 && !noAttributes(errno)) {
            return failure("not replaced: cannot give the new index the old one's ACL", errno);
        }
        return {};
    }
    if (::fsetxattr(fd, kAccessAcl, acl.data(), acl.size(), 0) != 0) {
        return failure("not replaced: cannot give the new index the old one's ACL", errno);
    }
    return {};
}

// Copies every extended attribute of old but the ACL, which takeOverAcl copies: those of the
// user namespace (user.*), which this process may always set on its own file, or the run
// fails; the others (trusted.*, security.*) where the system lets this process set them.
Problem takeOverOtherAttributes(int fd, int old) {
    std::vector<char> names;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::flistxattr(old, nullptr, 0);
        if (size < 0) {
            if (noAttributes(errno)) return {};
            return failure("not replaced: cannot list its extended attributes", errno);
        }
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(old, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) return failure("not replaced: cannot list its extended attributes", errno);
        names.clear();
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        const std::string_view word(name);
        at += word.size() + 1;
        if (word == kAccessAcl || word.empty()) continue;
        const bool mustCopy = word.starts_with("user.");
        if (!attributeValue(old, name, value)) {
            if (errno == ENODATA || !mustCopy) continue;  // ENODATA: removed in between
            return failure("not replaced: cannot read its extended attributes", errno);
        }
        if (::fsetxattr(fd, name, value.data(), value.size(), 0) != 0 && mustCopy) {
            return failure("not replaced: cannot give the new index the old one's extended attributes", errno);
        }
    }
    return {};
}

// The owner, group, mode, ACL and extended attributes the new file takes over from the one
// it replaces, open as old. The owner is kept under root; the group wherever this process
// may give it (root, or a member of the group), and otherwise the run fails: the group's
// rights would go to another group. So the new file never grants more than the old one did.
Problem takeOverAttributes(int fd, const struct stat* existing, int old) {
    if (existing == nullptr) {
        return ::fchmod(fd, newFileMode()) == 0 ? Problem{} : failure("cannot set the file mode", errno);
    }
    if (::geteuid() == 0) {
        if (::fchown(fd, existing->st_uid, existing->st_gid) != 0) return failure("cannot set the owner", errno);
    } else {
        struct stat made {};
        if (::fstat(fd, &made) != 0) return failure("cannot set the group", errno);
        if (made.st_gid != existing->st_gid && ::fchown(fd, static_cast<uid_t>(-1), existing->st_gid) != 0) {
            return failure("not replaced: this user cannot give the new index the old one's group", errno);
        }
    }
    if (const Problem problem = takeOverAcl(fd, old)) return problem;
    // Under an ACL the mode's group bits are its mask, which this sets again as it was.
    if (::fchmod(fd, existing->st_mode & 07777) != 0) return failure("cannot set the file mode", errno);
    return takeOverOtherAttributes(fd, old);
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

// A temporary file is locked (flock) by the run that makes it from before it has a name
// until it is renamed over the target or gone: a later run removes only the temporary files
// of the target's name that no run holds, which a run killed on the way (SIGKILL) left. A
// file system without such locks lets no run lock it, and none removes it.
void holdWhileItExists(int fd) { ::flock(fd, LOCK_EX); }

// Whether name in folder is still the file open as fd.
bool stillNamed(int folder, const std::string& name, int fd) {
    struct stat there {
    }, file{};
    return ::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &file) == 0 &&
           sameFile(there, file);
}

// Whether entry is a name temporaryNameFor(name) gives: ".NAME." and six letters or digits.
bool isTemporaryNameOf(std::string_view entry, const std::string& name) {
    constexpr std::size_t kNameMax = 255, kAround = 8, kNoise = 6;
    const std::string_view base = std::string_view(name).substr(0, kNameMax - kAround);
    if (entry.size() != base.size() + kAround || entry[0] != '.' || entry.substr(1, base.size()) != base ||
        entry[base.size() + 1] != '.') {
        return false;
    }
    for (const char c : entry.substr(entry.size() - kNoise)) {
        if (!isAsciiLetter(c) && (c < '0' || c > '9')) return false;
    }
    return true;
}

// Removes the temporary file `entry` of the folder if it is a regular file that no live run
// holds. It is looked at without being opened (O_PATH, no link followed), then opened again
// by that very descriptor: nothing else is ever opened, and a device never. Without /proc it
// stays: anyone who writes the folder could link a device under its name in between.
void removeIfLeftBehind(int folder, const char* entry) {
    FileDescriptor looked(::openat(folder, entry, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!looked || ::fstat(looked.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    if (::geteuid() != 0 && info.st_uid != ::geteuid()) return;
    const Reopened file =
        reopenLooked(looked, folder, entry, info, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, Fallback::Nothing);
    if (!file.fd) return;
    if (::flock(file.fd.get(), LOCK_EX | LOCK_NB) != 0) return;  // a live run writes it, or no locks here
    if (stillNamed(folder, entry, file.fd.get())) ::unlinkat(folder, entry, 0);
}

// Removes the temporary files of name that runs killed on the way left in the folder.
void removeLeftTemporaryFiles(int folder, const std::string& name) {
    FileDescriptor listed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* dir = listed ? ::fdopendir(listed.get()) : nullptr;
    if (dir == nullptr) return;
    listed.release();  // the listing's now
    std::vector<std::string> left;
    while (const dirent* entry = ::readdir(dir)) {
        if (isTemporaryNameOf(entry->d_name, name)) left.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& entry : left) removeIfLeftBehind(folder, entry.c_str());
}

// Where the new index goes, as the kernel found it.
struct Target {
    Place place;
    bool exists = false;      // a file is there to be replaced
    struct stat existing {};  // that file
    FileDescriptor old;       // that file, open: its ACL and extended attributes are read from it
    TargetKind kind = TargetKind::OutputFile;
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
    holdWhileItExists(file.get());
    Problem problem = takeOverAttributes(file.get(), target.exists ? &target.existing : nullptr, target.old.get());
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

// Why the new file could not be made in the target's folder. A folder this user may not
// write is told as such, with what to do: the new index is always made there.
Problem cannotCreate(TargetKind kind, int error) {
    if (error != EACCES && error != EPERM) return failure("cannot create a temporary file", error);
    return failure(kind == TargetKind::FolderIndex
                       ? "not written: this user may not write in the folder, where the new index is made (make "
                         "the folder writable, or write the index elsewhere with -o FILE)"
                       : "not written: this user may not write in its folder, where the new file is made");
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
            return cannotCreate(target.kind, errno);
        }
        // Until it is locked, a later run could take it for one a dead run left (and remove
        // it): then another name.
        holdWhileItExists(file.get());
        if (!stillNamed(folder, named.name(), file.get())) {
            named.keep();
            continue;
        }
        Problem problem = takeOverAttributes(file.get(), target.exists ? &target.existing : nullptr, target.old.get());
        if (!problem) problem = writeAndSync(target, file.get(), writeContent);
        // The lock stays with this duplicate until the rename: closing the file here is for
        // the failures only a close reports.
        const FileDescriptor lock(::dup(file.get()));
        if (!file.close() && !problem) problem = failure("cannot write", errno);
        if (!problem && held.arrived()) problem = failure("interrupted");
        return problem ? problem : putInPlace(target, named);
    }
    return cannotCreate(target.kind, EEXIST);
}

// A device or a FIFO (-o /dev/null, -o /dev/stdout, a pipe to a reader) is written
// directly: renaming over it would replace it. A FIFO is opened without waiting, so that
// one without a reader is refused at once; the opened file must be the one first looked at.
Problem writeIntoStream(const std::string& path, const struct stat& looked, int noFollow,
                        const std::function<bool(int fd)>& writeContent) {
    FileDescriptor stream(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noFollow));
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

// Whether others than its owner may write in the folder: its group or everyone.
bool othersMayWrite(const struct stat& folder) { return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Whether the folder is the kernel's own /proc, whose links (/proc/self/fd/1, where
// /dev/stdout leads) name no path and no user makes.
bool isProc(int folder) {
    struct statfs info {};
    return ::fstatfs(folder, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// The path the target is reached by once every symbolic link it leads through is followed
// here, with the rule the kernel applies in sticky folders open to all
// (fs.protected_symlinks), but in every folder others may write, sticky or not, and whatever
// the kernel's setting: a link there is followed only when it belongs to this user or to the
// folder's owner, else the run is refused. Any other member of the folder's group could have
// made it, to lead the index onto a file of their choice. Each link is looked at without
// being followed and read through that very descriptor, so that what is read is what was
// looked at; the path it leads to is looked at in turn, so that the kernel never follows a
// link at the end of a path. Links in /proc are left to the kernel.
Problem followLinksOthersMayChange(const std::string& path, std::string& end, bool& kernelFollows) {
    end = path;
    kernelFollows = false;
    for (int depth = 0; depth < 40; ++depth) {
        const FileDescriptor folder(::open(folderOfPath(end).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder) return systemFailed(errno) ? failure("cannot open its folder", errno) : Problem{};
        const std::string name = baseNameOf(end);
        struct stat folderInfo {
        }, linkInfo{};
        if (name.empty() || ::fstat(folder.get(), &folderInfo) != 0) return {};
        const FileDescriptor link(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!link) return systemFailed(errno) ? failure("cannot open", errno) : Problem{};
        if (::fstat(link.get(), &linkInfo) != 0 || !S_ISLNK(linkInfo.st_mode)) return {};
        if (isProc(folder.get())) {
            kernelFollows = true;
            return {};
        }
        if (othersMayWrite(folderInfo) && linkInfo.st_uid != ::geteuid() && linkInfo.st_uid != folderInfo.st_uid) {
            return failure(
                "not followed: a symbolic link of another user in a folder others may write (only this user's "
                "links and those of the folder's owner are followed there)");
        }
        char text[PATH_MAX];
        const ssize_t n = ::readlinkat(link.get(), "", text, sizeof text);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof text) return failure("cannot read the link", errno);
        const std::string leadsTo(text, static_cast<std::size_t>(n));
        end = leadsTo[0] == '/' ? leadsTo : folderOfPath(end) + "/" + leadsTo;
    }
    kernelFollows = true;  // the kernel tells a loop as such
    return {};
}

// The target when nothing is at path: a new file in path's folder.
Problem newTarget(const std::string& path, Target& target) {
    target.place.folder = FileDescriptor(::open(folderOfPath(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!target.place.folder) return failure("cannot create", errno);
    target.place.name = baseNameOf(path);
    return {};
}

// A regular file the kernel reached through path, with all its checks (fs.protected_symlinks
// among them): it is replaced only if this process may open it for writing, and in the
// folder the kernel found it in, under the name it found it by.
Problem existingTarget(const std::string& path, const struct stat& looked, Target& target, int noFollow = 0) {
    FileDescriptor writable(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noFollow));
    if (!writable) return failure("not replaced: cannot open it for writing", errno);
    struct stat opened {};
    if (::fstat(writable.get(), &opened) != 0 || !sameFile(opened, looked)) {
        return failure("changed while it was opened: not replaced");
    }
    int systemError = 0;
    if (!placeIfItHolds(pathTheKernelFound(writable.get()), opened, target.place, systemError) &&
        !placeIfItHolds(followLinksByHand(path), opened, target.place, systemError)) {
        if (systemError != 0) return failure("not replaced: cannot open its folder", systemError);
        return failure("not replaced: cannot tell the folder of the file it leads to");
    }
    target.exists = true;
    target.existing = opened;
    target.old = std::move(writable);
    return {};
}

// The target at path, found: the file to replace or the place of a new one; or a stream
// (written here at once, `streamed` set). Where the links were followed by hand, no link is
// followed here: one that took the place of the file since is refused.
Problem findTarget(const std::string& path, bool kernelFollows, const std::function<bool(int fd)>& writeContent,
                   TargetKind kind, Target& target, bool& streamed) {
    const int noFollow = kernelFollows ? 0 : O_NOFOLLOW;
    const FileDescriptor looked(::open(path.c_str(), O_PATH | O_CLOEXEC | noFollow));
    struct stat info {};
    if (looked) {
        if (::fstat(looked.get(), &info) != 0) return failure("cannot open", errno);
        if (S_ISLNK(info.st_mode)) return failure("changed while it was opened: not replaced");
        streamed = (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) && kind == TargetKind::OutputFile;
        if (streamed) return writeIntoStream(path, info, noFollow, writeContent);
        if (!S_ISREG(info.st_mode)) {
            return failure(kind == TargetKind::OutputFile ? "not a regular file, a character device or a FIFO"
                                                          : "not a regular file: a folder's index must be one");
        }
        return existingTarget(path, info, target, noFollow);
    }
    if (errno != ENOENT) return failure("cannot open", errno);
    // Every link was followed to the name it leads to before but the kernel's own in /proc,
    // which never dangle: a link here now was put in place since, and is followed by no one.
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        return failure("changed while it was opened: not replaced");
    }
    return newTarget(path, target);
}

}  // namespace

Problem replaceFileAtomically(const std::string& path, const std::function<bool(int fd)>& writeContent, TargetKind kind,
                              PhaseTimer* phases) {
    Target target;
    target.phases = phases;
    target.kind = kind;
    std::string end;
    bool kernelFollows = false;
    if (const Problem refused = followLinksOthersMayChange(path, end, kernelFollows)) return refused;
    bool streamed = false;
    if (const Problem found = findTarget(end, kernelFollows, writeContent, kind, target, streamed); found || streamed) {
        return found;
    }
    removeLeftTemporaryFiles(target.place.folder.get(), target.place.name);

    Problem problem;
    {
        const EndingSignalsHeld held;
        bool unnamed = false;
        problem = writeUnnamed(target, writeContent, held, unnamed);
        if (!unnamed) problem = writeNamed(target, writeContent, held);
        if (!problem) {
            syncFolder(target.place.folder.get());
            note(target, "the folder synced");
        }
    }
    return problem;
}

Problem replaceFileAtomically(const std::string& path, const std::string& text, TargetKind kind) {
    return replaceFileAtomically(
        path, [&text](int fd) { return writeAll(fd, text.data(), text.size()); }, kind);
}

}  // namespace t1xlfd
