/*
 * Reads an index already on disk line by line through one fixed buffer and picks out the entries
 * worth keeping. A reader is opened, rewound with a byte bound, then asked for lines until it
 * returns false; rewinding again restarts it on the same descriptor. Lines that fit in the buffer
 * are handed out as views into it, and lines that straddle two reads are gathered in a side
 * string. The shape tests are separate from the reading, and entriesOf joins the two.
 */
#include "old_index.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace t1xlfd {
namespace {

constexpr std::size_t kReadSize = 64u << 10;
constexpr int kXlfdDashes = 14;

std::string_view withoutNewline(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
}

bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

bool isCountLine(std::string_view line) {
    return !line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isFileWord(std::string_view word) {
    return !word.empty() &&
           std::none_of(word.begin(), word.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); });
}

bool isXlfdName(std::string_view name) {
    return !name.empty() && name.front() == '-' && std::count(name.begin(), name.end(), '-') == kXlfdDashes &&
           std::none_of(name.begin(), name.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); });
}

}  // namespace

// The cut is at the first space only, so the file part holds none while the XLFD part may, as in
// "a.pfb -adobe-new century schoolbook-...".
bool isIndexLine(std::string_view line, bool first) {
    line = withoutNewline(line);
    if (first) return isCountLine(line);
    const std::size_t space = line.find(' ');
    return space != std::string_view::npos && isFileWord(line.substr(0, space)) && isXlfdName(line.substr(space + 1));
}

std::string_view fileOfEntry(std::string_view line) {
    std::string_view file = line.substr(0, line.find(' '));
    // ":2:fonts.ttc", the third face of a collection, as FreeType's backend of the server reads it.
    if (file.size() > 2 && file.front() == ':') {
        // For ":2:fonts.ttc" close is 2, so three bytes go and "fonts.ttc" is left. "::a" (no
        // digits) and ":x:a" (not a number) stay whole, as file names that merely start with a
        // colon.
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
    {
        const FileDescriptor looked(::open(path.c_str(), O_PATH | O_CLOEXEC));
        if (!looked) return errno == ENOENT ? Problem{} : failure("cannot open", errno);
        if (::fstat(looked.get(), &first) != 0) return failure("cannot open", errno);
    }
    if (!S_ISREG(first.st_mode)) return failure("not a regular file");
    // The path may name something else by now: O_NONBLOCK keeps a FIFO from blocking the open, and
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return failure("cannot open", errno);
    struct stat opened {};
    // Device and inode together identify the file, so the type checked above holds for this
    // descriptor too.
    if (::fstat(fd.get(), &opened) != 0 || opened.st_dev != first.st_dev || opened.st_ino != first.st_ino)
        return failure("changed while it was opened");
    fd_ = std::move(fd);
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

// line.text points into buffer_ or longLine_, so it holds only until the next call.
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
        // Only the first kLongestIndexLine bytes are kept, but size counts on: a line of 100000
        // bytes that straddles reads gives 1281 bytes of text and size 100000, so whole() is
        // false.
        if (longLine_.size() < kLongestIndexLine)
            longLine_.append(start, std::min(n, kLongestIndexLine - longLine_.size()));
        size += n;
        if (newline != nullptr) break;
    }
    line.text = longLine_;
    line.size = size;
    return true;
}

std::vector<std::string> entriesOf(const std::string& path, std::span<const std::string_view> files) {
    std::vector<std::string> kept;
    OldIndex old;
    if (files.empty() || old.open(path) || !old.present()) return kept;
    old.rewind(old.size());
    OldLine line;
    for (bool first = true; old.next(line); first = false) {
        // whole() is needed besides the shape test, since the cut start of an overlong line could
        // pass for an entry.
        if (!line.whole() || !isIndexLine(line.text, first)) break;
        if (first) continue;
        const std::string_view text = withoutNewline(line.text);
        if (std::binary_search(files.begin(), files.end(), fileOfEntry(text))) kept.emplace_back(text);
    }
    return kept;
}

}  // namespace t1xlfd
