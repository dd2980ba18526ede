#include "old_index.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ascii.hpp"

namespace t1xlfd {
namespace {

constexpr std::size_t kReadSize = 64u << 10;
// One text, so that the test for "not a regular file" is the same pointer.
constexpr const char* kNotRegularFile = "not a regular file";

std::string_view withoutNewline(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
}

bool hasControlByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// White space as fscanf skips it in the C locale: isAsciiWhiteSpace's six bytes.
std::size_t skipSpace(std::string_view text, std::size_t at) {
    while (at < text.size() && isAsciiWhiteSpace(text[at])) ++at;
    return at;
}

// The end of the count at the start of line ("%d"), or npos where there is none.
std::size_t countEnd(std::string_view line) {
    std::size_t at = skipSpace(line, 0);
    if (at < line.size() && (line[at] == '+' || line[at] == '-')) ++at;
    const std::size_t digits = at;
    while (at < line.size() && isAsciiDigit(line[at])) ++at;
    return at > digits ? at : std::string_view::npos;
}

}  // namespace

ParsedLine parseIndexLine(std::string_view line) {
    ParsedLine parsed;
    const std::size_t fileAt = skipSpace(line, 0);
    if (fileAt == line.size()) return parsed;
    std::size_t fileEnd = fileAt;
    while (fileEnd < line.size() && !isAsciiWhiteSpace(line[fileEnd])) ++fileEnd;
    parsed.file = line.substr(fileAt, fileEnd - fileAt);
    const std::size_t nameAt = skipSpace(line, fileEnd);
    if (nameAt == line.size()) {
        parsed.kind = ParsedLine::Kind::FileAlone;
        return parsed;
    }
    parsed.name = line.substr(nameAt);
    const bool tooLong = parsed.file.size() > kLongestIndexField || parsed.name.size() > kLongestIndexField;
    parsed.kind = tooLong ? ParsedLine::Kind::FieldTooLong : ParsedLine::Kind::Entry;
    return parsed;
}

bool isCountLine(std::string_view line) { return countEnd(withoutNewline(line)) != std::string_view::npos; }

bool isIndexLine(std::string_view line, bool first) {
    line = withoutNewline(line);
    if (first) return isCountLine(line);
    const ParsedLine parsed = parseIndexLine(line);
    std::string_view name = parsed.name;
    if (!name.empty() && name.back() == '\r') name.remove_suffix(1);
    return parsed.kind == ParsedLine::Kind::Entry && name.starts_with('-') && !hasControlByte(parsed.file) &&
           !hasControlByte(name);
}

std::string_view fileOfEntry(std::string_view line) {
    std::string_view file = parseIndexLine(line).file;
    // ":2:fonts.ttc", the third face of a collection, as FreeType's backend of the server reads it.
    if (file.size() > 2 && file.front() == ':') {
        const std::size_t close = file.find(':', 1);
        if (close != std::string_view::npos && close > 1 &&
            std::all_of(file.begin() + 1, file.begin() + static_cast<std::ptrdiff_t>(close),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            file.remove_prefix(close + 1);
        }
    }
    return file;
}

Problem OldIndex::open(const std::string& path) {
    // O_PATH first: opening a device to read it may do something (a tape rewinds, a watchdog
    // starts), and one that is not regular is never read.
    struct stat first {};
    FileDescriptor looked(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!looked) return errno == ENOENT ? Problem{} : failure("cannot open", errno);
    if (::fstat(looked.get(), &first) != 0) return failure("cannot open", errno);
    if (!S_ISREG(first.st_mode)) return failure(kNotRegularFile);
    // Through the look, so that another file put in its place in between is never read.
    Reopened file = reopenLooked(looked, AT_FDCWD, path.c_str(), first, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                 Fallback::Name);
    if (file.swapped) return failure("changed while it was opened");
    if (!file.fd) return failure("cannot open", errno);
    struct stat opened {};
    if (::fstat(file.fd.get(), &opened) != 0) return failure("changed while it was opened");
    fd_ = std::move(file.fd);
    size_ = static_cast<std::uint64_t>(opened.st_size);
    return {};
}

// Must come before the first next(): until then bound_ is 0 and no line is read. The buffer is
// allocated once and reused by later passes.
void OldIndex::rewind(std::uint64_t bound) {
    offset_ = 0;
    bound_ = bound;
    begin_ = end_ = 0;
    problem_ = {};
    if (buffer_.empty()) buffer_.resize(kReadSize);
}

bool OldIndex::fill() {
    if (!fd_ || offset_ >= bound_) return false;
    // The minimum is taken in 64 bits, before narrowing, so a large remainder cannot wrap.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), bound_ - offset_));
    ssize_t n;
    do n = ::pread(fd_.get(), buffer_.data(), want, static_cast<off_t>(offset_));
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        problem_ = failure("cannot read", errno);
        return false;
    }
    // The file can end before the bound, for instance when it was cut short after its size was
    // taken.
    if (n == 0) return false;
    offset_ += static_cast<std::uint64_t>(n);
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
}

bool OldIndex::next(OldLine& line) {
    longLine_.clear();
    std::uint64_t size = 0;
    for (;;) {
        if (begin_ == end_ && !fill()) {
            if (size == 0) return false;
            break;  // a last line without its newline
        }
        const char* start = buffer_.data() + begin_;
        const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
        const std::size_t n = newline != nullptr ? static_cast<std::size_t>(newline - start) + 1 : end_ - begin_;
        begin_ += n;
        if (size == 0 && newline != nullptr) {
            line.text = std::string_view(start, std::min(n, kLongestIndexLine));
            line.size = n;
            return true;
        }
        if (longLine_.size() < kLongestIndexLine)
            longLine_.append(start, std::min(n, kLongestIndexLine - longLine_.size()));
        size += n;
        if (newline != nullptr) break;
        if (stopAtLongLine_ && size > kLongestIndexLine) {
            bound_ = offset_;  // the line's rest is never read, nor anything after it
            begin_ = end_;
            break;
        }
    }
    line.text = longLine_;
    line.size = size;
    return true;
}

namespace {

// The lines the X server would not read as entries: the first is named, the others counted.
class RefusedLines {
public:
    void add(std::uint64_t number, ParsedLine::Kind kind) {
        if (count_++ == 0) {
            first_ = number;
            kind_ = kind;
        }
    }
    void noteTo(std::vector<std::string>& notes) const {
        if (count_ == 0) return;
        static_assert(statesNumber(kFieldTooLongWhy, kLongestIndexField, " bytes"));
        std::string note = "line " + std::to_string(first_) +
                           " is not kept: " + (kind_ == ParsedLine::Kind::FileAlone ? kFileAloneWhy : kFieldTooLongWhy);
        if (count_ > 1)
            note += "; nor are " + std::to_string(count_ - 1) + " more lines the X server would not read as entries";
        notes.push_back(std::move(note));
    }

private:
    static constexpr const char* kFileAloneWhy =
        "it holds a file name without a font name (the X server would take the next line for the name)";
    static constexpr const char* kFieldTooLongWhy =
        "its file or font name is longer than the 1023 bytes the X server reads (it would be split)";
    std::uint64_t count_ = 0, first_ = 0;
    ParsedLine::Kind kind_ = ParsedLine::Kind::Blank;
};

std::string lineTooLongNote(std::uint64_t number) {
    static_assert(statesNumber("(4096 bytes)", kLongestIndexLine, " bytes"));
    return "line " + std::to_string(number) +
           " is longer than an index line can be (4096 bytes): it and the lines after it are not read, and no entry "
           "of theirs is kept";
}

std::string noCountNote(std::uint64_t number) {
    return "line " + std::to_string(number) +
           " is not the count of entries an index begins with: the X server would read no entry of it, and none is "
           "kept";
}

// What the file of an entry (as it stands) is among the folder's files: a font of another
// format (after the ":N:" of a face of a collection), a Type 1 font, or none of them.
enum class FileKind { None, Other, Type1 };

FileKind kindOfFile(std::string_view entryFile, std::span<const std::string_view> others,
                    std::span<const std::string_view> type1) {
    const std::string_view file = fileOfEntry(entryFile);
    if (std::binary_search(others.begin(), others.end(), file)) return FileKind::Other;
    if (file == entryFile && std::binary_search(type1.begin(), type1.end(), file)) return FileKind::Type1;
    return FileKind::None;
}

// Why a run cannot replace an index it could not read.
Problem notReplaced(const Problem& problem, bool reading) {
    if (reading) return failure("not replaced: cannot read the entries it holds", problem.error);
    if (problem.error == 0) return failure("not replaced: it changed while it was opened");
    return failure("not replaced: cannot open it for reading", problem.error);
}

}  // namespace

OldEntries readOldEntries(const std::string& path, std::span<const std::string_view> others,
                          std::span<const std::string_view> type1, OldIndexUse use) {
    OldEntries read;
    OldIndex old;
    if (const Problem problem = old.open(path)) {
        // A device or a FIFO given to -o holds no entries; a folder's index that is none is
        // refused where it would be replaced.
        if (problem.what != kNotRegularFile || use == OldIndexUse::Fragment)
            read.unreadable = notReplaced(problem, false);
        return read;
    }
    if (!old.present()) {
        if (use == OldIndexUse::Fragment) read.unreadable = failure("cannot open", ENOENT);
        return read;
    }
    if (others.empty() && type1.empty()) return read;
    old.stopAtLongLine();
    old.rewind(old.size());
    RefusedLines refused;
    bool counted = false;
    std::string lastFile;  // the file of the last entry, as it stands, and what it is
    FileKind lastKind = FileKind::None;
    OldLine line;
    for (std::uint64_t number = 1; old.next(line); ++number) {
        if (!line.whole()) {
            read.notes.push_back(lineTooLongNote(number));
            break;
        }
        std::string_view text = withoutNewline(line.text);
        if (!counted) {
            if (parseIndexLine(text).kind == ParsedLine::Kind::Blank) continue;
            const std::size_t end = countEnd(text);
            if (end == std::string_view::npos) {
                read.notes.push_back(noCountNote(number));
                return read;
            }
            counted = true;
            text.remove_prefix(end);
        }
        const ParsedLine parsed = parseIndexLine(text);
        if (parsed.kind == ParsedLine::Kind::Blank) continue;
        if (parsed.kind != ParsedLine::Kind::Entry) {
            refused.add(number, parsed.kind);
            continue;
        }
        // A font's entries stand together (some 30 lines of one file): its file is looked up once.
        if (parsed.file != lastFile) {
            lastFile.assign(parsed.file);
            lastKind = kindOfFile(parsed.file, others, type1);
        }
        if (lastKind == FileKind::Other) {
            read.others.emplace_back(text);
        } else if (lastKind == FileKind::Type1) {
            read.type1.add(text);
        }
    }
    if (old.problem()) {
        read.unreadable = use == OldIndexUse::Fragment ? old.problem() : notReplaced(old.problem(), true);
        return read;
    }
    refused.noteTo(read.notes);
    return read;
}

}  // namespace t1xlfd
