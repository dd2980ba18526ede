#include "regular_file.hpp"

#include "read_to_end.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace t1xlfd {

namespace {

// What an error of open means for the load.
enum class Verdict : std::uint8_t {
    Absent,   // the entry names no file: libfontenc's "not found", told to nobody
    Refused,  // the folder names something that is no file to read: told, and loading goes on
    Fatal,    // the system failed: told, and the load is not the folder's
};

struct ErrorVerdict {
    int error;
    Verdict verdict;
};

// Every other error (EMFILE, ENFILE, ENOMEM, EIO, EACCES, ...) is fatal.
constexpr ErrorVerdict kOpenErrorVerdicts[] = {
    {ENOENT, Verdict::Absent},        {ENOTDIR, Verdict::Absent}, {ELOOP, Verdict::Refused},
    {ENAMETOOLONG, Verdict::Refused}, {ENXIO, Verdict::Refused},  // a socket
};

Verdict verdictOf(int error) {
    for (const ErrorVerdict& v : kOpenErrorVerdicts)
        if (v.error == error) return v.verdict;
    return Verdict::Fatal;
}

void noteRefused(std::vector<LoadNote>& notes, const std::string& path, std::string text) {
    notes.push_back({path, std::move(text), false});
}

void noteOpenError(std::vector<LoadNote>& notes, const std::string& path, int error) {
    switch (verdictOf(error)) {
        case Verdict::Absent:
            break;
        case Verdict::Refused:
            noteRefused(notes, path, describe(failure("cannot open", error)) + "; not read");
            break;
        case Verdict::Fatal:
            notes.push_back({path, describe(failure("cannot open", error)), true});
            break;
    }
}

// Opened for reading only, without blocking on a FIFO; O_NOCTTY: a terminal is never made
// the controlling one. Short of descriptors, the look is closed and the path opened again
// (its inode compared): the encodings were read holding one descriptor at a time before
// they were looked at first, and a run at that limit still reads them.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

void noteFailure(std::vector<LoadNote>& notes, const std::string& path, const Problem& problem) {
    notes.push_back({path, describe(problem), true});
}

void noteTooLong(std::vector<LoadNote>& notes, const std::string& path, std::size_t limit, std::string_view what) {
    std::string text = "longer than " + std::to_string(limit >> 20) + " MiB";
    if (!what.empty()) text.append(" ").append(what);
    noteRefused(notes, path, text + "; not read");
}

// Looked at first (O_PATH opens nothing: no device acts, no FIFO waits), opened only when a
// regular file.
FileDescriptor openRegularFile(const std::string& path, std::size_t limit, std::vector<LoadNote>& notes) {
    FileDescriptor looked(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!looked) {
        noteOpenError(notes, path, errno);
        return {};
    }
    struct stat info;
    if (::fstat(looked.get(), &info) != 0) {
        noteFailure(notes, path, failure("cannot examine", errno));
        return {};
    }
    if (!S_ISREG(info.st_mode)) {
        noteRefused(notes, path, "not a regular file; not read");
        return {};
    }
    if (std::uint64_t(info.st_size) > limit) {
        noteTooLong(notes, path, limit);
        return {};
    }
    Reopened file = reopenLooked(looked, AT_FDCWD, path.c_str(), info, kReadFlags, Fallback::Name, true);
    if (file.swapped)
        noteFailure(notes, path, failure("changed while it was opened"));
    else if (!file.fd)
        noteOpenError(notes, path, errno);
    return std::move(file.fd);
}

std::optional<std::string> readWholeFile(const std::string& path, std::size_t limit, std::vector<LoadNote>& notes) {
    const FileDescriptor fd = openRegularFile(path, limit, notes);
    if (!fd) return std::nullopt;
    std::string text;
    if (const Problem problem = readToEnd(fd.get(), text, limit + 1)) {
        noteFailure(notes, path, problem);
        return std::nullopt;
    }
    if (text.size() > limit) {  // it grew since fstat
        noteTooLong(notes, path, limit);
        return std::nullopt;
    }
    return text;
}

}  // namespace t1xlfd
