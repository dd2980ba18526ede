// Opening the files the encodings come from. They are named by folders the program is
// asked to index, which may be anyone's: only regular files are read, within a bound,
// without waiting on a FIFO, and every refusal and failure is told in a note.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_descriptor.hpp"
#include "problem.hpp"

namespace t1xlfd {

// Something a load met that the index should tell. fatal: the system failed us (no
// descriptors, no memory, a read error), so the encodings loaded are not the folder's and
// no index should be made of them; otherwise a file was refused (not a regular file, too
// long) and loading went on without it.
struct LoadNote {
    std::string path;
    std::string text;  // "not a regular file; not read", "cannot open: Too many open files"
    bool fatal = false;
};

// path, when it is a regular file of at most limit bytes; else no descriptor, with the
// reason noted (none for a file that does not exist).
FileDescriptor openRegularFile(const std::string& path, std::size_t limit, std::vector<LoadNote>& notes);

// The whole of a regular file of at most limit bytes, or nothing with the reason noted.
std::optional<std::string> readWholeFile(const std::string& path, std::size_t limit, std::vector<LoadNote>& notes);

// A failure of the system: fatal.
void noteFailure(std::vector<LoadNote>& notes, const std::string& path, const Problem& problem);

// "longer than LIMIT MiB[ what]; not read": refused.
void noteTooLong(std::vector<LoadNote>& notes, const std::string& path, std::size_t limit, std::string_view what = {});

}  // namespace t1xlfd
