// encodings.dir files, read as libfontenc reads them (its encparse.c, with fscanf).
#include "encodings_dir.hpp"

#include "ascii.hpp"
#include "path_parts.hpp"

#include <optional>
#include <string>

namespace t1xlfd {

namespace {

// libfontenc's buffers: a name or file name of fscanf's "%1023s %1023[^\n]", and the
// longest path it builds.
constexpr std::size_t kLongestDirField = 1023;
constexpr std::size_t kLongestPath = 1023;

// fscanf's white space (isspace in the C locale).
bool isScanSpace(char c) { return isAsciiWhiteSpace(c); }

void skipScanSpace(std::string_view text, std::size_t& at) {
    while (at < text.size() && isScanSpace(text[at])) ++at;
}

// fscanf's "%d": optional sign, then at least one digit.
bool scanDecimal(std::string_view text, std::size_t& at) {
    skipScanSpace(text, at);
    std::size_t p = at;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
    const std::size_t digits = p;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
    if (p == digits) return false;
    at = p;
    return true;
}

// A field of at most kLongestDirField characters for which inField holds; empty when none.
template <class InField>
std::string_view scanField(std::string_view text, std::size_t& at, InField inField) {
    const std::size_t start = at;
    while (at < text.size() && at - start < kLongestDirField && inField(text[at])) ++at;
    return text.substr(start, at - start);
}

// C strings end at the first NUL: that is where libfontenc's strcasecmp and fopen stop.
std::string_view upToNul(std::string_view field) { return field.substr(0, field.find('\0')); }

}  // namespace

// "%d\n", then "%1023s %1023[^\n]\n" pairs until one does not fit: a name, white space (new
// lines too), and the rest of the line as the file name, trailing blanks and all.
EncodingsDir readEncodingsDir(const std::string& path, std::vector<LoadNote>& notes) {
    EncodingsDir entries;
    const std::optional<std::string> text = readWholeFile(path, kLongestEncodingsDir, notes);
    if (!text) return entries;
    std::size_t at = 0;
    if (!scanDecimal(*text, at)) return entries;
    const std::string folder(splitPath(path).folder);
    for (;;) {
        skipScanSpace(*text, at);
        const std::string_view name = scanField(*text, at, [](char c) { return !isScanSpace(c); });
        if (name.empty()) break;
        skipScanSpace(*text, at);
        if (at >= text->size()) break;  // "%[^\n]" needs a character; white space was skipped
        const std::string_view file = upToNul(scanField(*text, at, [](char c) { return c != '\n'; }));
        // A relative name longer than libfontenc's buffer makes it give up on the entry.
        std::string joined = !file.empty() && file.front() == '/'         ? std::string(file.substr(0, kLongestPath))
                             : folder.size() + file.size() > kLongestPath ? std::string()
                                                                          : folder + std::string(file);
        entries.add({std::string(upToNul(name)), std::move(joined)});
    }
    return entries;
}

std::string foldedName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = asciiLower(c);
    return folded;
}

void EncodingsDir::add(EncodingsDirEntry entry) {
    first_.try_emplace(foldedName(entry.name), entries_.size());
    entries_.push_back(std::move(entry));
}

const EncodingsDirEntry* EncodingsDir::find(std::string_view name) const {
    const auto found = first_.find(foldedName(name));
    return found == first_.end() ? nullptr : &entries_[found->second];
}

}  // namespace t1xlfd
