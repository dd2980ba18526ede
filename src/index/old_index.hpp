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
#include "text_store.hpp"

namespace t1xlfd {

// The X server reads a fonts.dir (and mkfontdir a fonts.scale) with fscanf: first a count
// ("%d"), then pairs of a file name ("%1023s") and a font name, the rest of the line
// ("%1023[^\n]"), white space before each skipped. So a line is an entry whatever white
// space (spaces, tabs) stands between its two words or around it, blank lines are skipped,
// a CR before the newline is part of the name, and a name need not be an XLFD one (15
// dashes make a name served as it stands, not scaled). Each field holds at most this many
// bytes; a longer one would be split into entries nobody wrote.
inline constexpr std::size_t kLongestIndexField = 1023;
// The longest line read: the two fields and the white space around them. Reading stops at
// a longer line, which no index has (a file of zeros, say, is never read through).
inline constexpr std::size_t kLongestIndexLine = 4096;

// An old index's line as the X server reads it: the file and the name of an entry, or why
// it is none. The count line is read apart (countOf).
struct ParsedLine {
    enum class Kind { Blank, Entry, FileAlone, FieldTooLong };
    Kind kind = Kind::Blank;
    std::string_view file;  // as it stands, ":N:" of a face of a collection included
    std::string_view name;  // the rest of the line: a CR and spaces at its end included
};
ParsedLine parseIndexLine(std::string_view line);  // line: without its newline

// Whether line (without its newline) begins with the count the X server reads first
// (white space, an optional sign, digits); the rest of the line, if any, is then read as
// entries are.
bool isCountLine(std::string_view line);

// Whether line (its newline, if any, excluded) is one the X server reads as an entry (or,
// first, as the count) and has an index line's look: a font name that begins with '-',
// no control bytes but a CR at its end. Lines of other shapes are no index's, and --check
// does not show them (a link to a file not meant for all eyes shows nothing of it).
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
    // file"), and nothing else is opened but to look at its type. The file looked at is the
    // one read: it is opened again through its O_PATH descriptor (/proc/self/fd), never by
    // its path a second time; without /proc, by its path, and then refused unless it is
    // still the same file.
    Problem open(const std::string& path);
    bool present() const { return static_cast<bool>(fd_); }
    std::uint64_t size() const { return size_; }

    // From now on, a line longer than kLongestIndexLine ends the reading: it is given cut,
    // its size that of the part read, and nothing after it is read.
    void stopAtLongLine() { stopAtLongLine_ = true; }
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
    bool stopAtLongLine_ = false;
    Problem problem_;
};

// Lines kept back to back, in the order added: each costs its bytes and a view, not a
// string of its own. A view stays valid while the lines live, moves included.
class StoredLines {
public:
    void add(std::string_view line) { lines_.push_back(store_.keep(line)); }
    auto begin() const { return lines_.begin(); }
    auto end() const { return lines_.end(); }
    bool empty() const { return lines_.empty(); }
    std::size_t size() const { return lines_.size(); }

private:
    TextStore store_;
    std::vector<std::string_view> lines_;
};

// What a run keeps of an old index (or of a fragment named to keep its names): the lines
// the X server would read as entries of files still in the folder, as they stand, in the
// index's order. A line it would not read is named in notes (the first of them, with how
// many); the reading stops at a line longer than kLongestIndexLine. Each line kept is at
// most kLongestIndexLine bytes, and only lines of files in the folder are kept: the memory
// they take is their bytes, plus a string's (some 50 bytes) for an entry of another format
// and a view's (16 bytes) for one of a Type 1 font.
struct OldEntries {
    std::vector<std::string> others;  // entries of the fonts of other formats
    StoredLines type1;                // entries of the Type 1 fonts
    std::vector<std::string> notes;   // texts of messages on the index's path
    // The index is there but could not be opened or read: a run must not replace it.
    Problem unreadable;
};

// What is read: the index a run replaces, or a fragment named to keep its names.
enum class OldIndexUse { Replaced, Fragment };

// The entries of the old index at path for the files in others and in type1 (each sorted
// bytewise): a file an entry names, after the ":N:" of a face of a collection. A missing
// index, or one that is not a regular file, gives none; a fragment must be a regular file.
OldEntries readOldEntries(const std::string& path, std::span<const std::string_view> others,
                          std::span<const std::string_view> type1, OldIndexUse use = OldIndexUse::Replaced);

// The file an index line names (its first word), without the ":N:" that picks a face of a
// collection.
std::string_view fileOfEntry(std::string_view line);

}  // namespace t1xlfd
