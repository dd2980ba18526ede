// Reading the index already in place, for --check and for the entries a run keeps: only a
// regular file, opened without side effects for a device and without waiting for a FIFO,
// read a line at a time within a bound, never held whole.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_descriptor.hpp"
#include "problem.hpp"

namespace t1xlfd {

// The longest line that can be an index entry: a file name the X server loads is shorter
// than 1024 bytes, an XLFD name at most 255.
inline constexpr std::size_t kLongestIndexLine = 1024 + 1 + 255 + 1;

// Whether line (its newline, if any, excluded) has the shape of an index line: the count
// line, digits alone, as the first; else "FILE XLFD", FILE without white space or control
// bytes, XLFD an XLFD name (14 '-', the first at its start) of printable ASCII and bytes
// above it. Lines of other shapes are no index's, and --check does not show them.
bool isIndexLine(std::string_view line, bool first);

// One line of an old index.
struct OldLine {
    std::string_view text;   // with its newline where it has one; cut at kLongestIndexLine
    std::uint64_t size = 0;  // of the whole line, newline included
    bool whole() const { return text.size() == size; }
};

// Lines read from the start again and again, within a bound: an old index, or a text.
class OldLines {
public:
    virtual ~OldLines() = default;
    // Reads from the start again, at most bound bytes in all.
    virtual void rewind(std::uint64_t bound) = 0;
    // The next line; false at the end, at the bound or when a read fails (problem()).
    virtual bool next(OldLine& line) = 0;
    virtual Problem problem() const = 0;
};

// An old index open for reading. A missing file is an index that is not there (present()
// false), not a failure.
class OldIndex final : public OldLines {
public:
    OldIndex() = default;
    OldIndex(const OldIndex&) = delete;
    OldIndex& operator=(const OldIndex&) = delete;
    ~OldIndex() override = default;

    // Opens path through the kernel; a file that is not regular is refused ("not a regular
    // file"), and nothing else is opened but to look at its type.
    Problem open(const std::string& path);
    bool present() const { return static_cast<bool>(fd_); }
    std::uint64_t size() const { return size_; }

    void rewind(std::uint64_t bound) override;
    bool next(OldLine& line) override;
    Problem problem() const override { return problem_; }

private:
    bool fill();

    FileDescriptor fd_;
    std::uint64_t size_ = 0;
    std::uint64_t offset_ = 0;  // of the buffer's end in the file
    std::uint64_t bound_ = 0;
    std::vector<char> buffer_;
    std::size_t begin_ = 0, end_ = 0;  // the unread bytes in buffer_
    std::string longLine_;             // the kept start of a line longer than the buffer holds
    Problem problem_;
};

// The entries of the old index at path for the files in files (sorted bytewise, the fonts
// of other formats in the folder), as they stand, in its order: a file an entry names, after
// the ":N:" of a face of a collection. The index is read up to its first line that is not
// an index line; a missing index, one that is not a regular file or cannot be read, or
// whose first line is no count, gives none.
std::vector<std::string> entriesOf(const std::string& path, std::span<const std::string_view> files);

// The file an index line names, without the ":N:" that picks a face of a collection.
std::string_view fileOfEntry(std::string_view line);

}  // namespace t1xlfd
