#include "index/entries.hpp"

#include <algorithm>
#include <cstring>

#include "ascii.hpp"
#include "output.hpp"

namespace t1xlfd {
namespace {

constexpr std::string_view kDefaultEncoding = "iso8859-1";

std::string_view front(const KeptName& name) { return std::string_view(name.xlfd).substr(0, name.addStyleAt); }

// "-0-0-0-0-SPACING-0-", what stands between ADD_STYLE and the registry.
std::string_view middle(const KeptName& name) {
    const std::string_view rest = std::string_view(name.xlfd).substr(name.addStyleAt + 1);
    return rest.substr(0, rest.size() - kDefaultEncoding.size());
}

// What the X server compares: the names as t1xlfd gives them (ADD_STYLE empty, one
// encoding), case ignored. FNV-1a over the lower-cased bytes.
std::uint64_t foldedHash(const KeptName& name) {
    std::uint64_t h = 14695981039346656037u;
    for (const char c : name.xlfd) h = (h ^ static_cast<unsigned char>(asciiLower(c))) * 1099511628211u;
    return h;
}

bool sameName(const KeptName& a, const KeptName& b) { return equalsIgnoringCase(a.xlfd, b.xlfd); }

std::string stemOf(const std::string& file) {
    const std::size_t dot = file.rfind('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// The ADD_STYLE word of a file of a shared name, given the words of the files of that name
// before it: its /FontName, or where that is missing or taken, its file name's stem, then
// its whole file name, then that with an ordinal.
std::string ownWord(const NamedFont& font, const std::vector<std::string>& taken) {
    const auto free = [&](const std::string& word) {
        return !word.empty() && std::find(taken.begin(), taken.end(), word) == taken.end();
    };
    std::string word = asXlfdField(font.fontName);
    if (!free(word)) word = asXlfdField(stemOf(font.file));
    if (!free(word)) word = asXlfdField(font.file);
    for (int ordinal = 2; !free(word); ++ordinal) word = asXlfdField(font.file) + "~" + std::to_string(ordinal);
    return word;
}

}  // namespace

std::string asXlfdField(std::string_view text) {
    std::string field;
    for (const char c : text) {
        const bool fits = c >= 0x20 && c < 0x7F && c != '-' && c != '*' && c != '?' && c != ',' && c != '"';
        if (fits) field += asciiLower(c);
    }
    return field;
}

IndexEntries::IndexEntries(std::size_t encodingCount) : encodingCount_(encodingCount) {}

IndexEntries::IndexEntries(std::vector<NamedFont> fonts, std::vector<std::string> encodingNames, const std::string& dir,
                           std::vector<Message>& messages)
    : IndexEntries(encodingNames.size()) {
    for (NamedFont& font : fonts) add(std::move(font));
    finish(std::move(encodingNames), dir, messages);
}

// Files of one name are found by the hash of the folded name; names within one hash are
// then told apart for real. A group's words and plain names depend only on its files
// before, so they are decided as the files come, in file order.
void IndexEntries::add(NamedFont font) {
    const std::size_t index = fonts_.size();
    fonts_.push_back(std::move(font));
    const NamedFont& added = fonts_.back();
    ownWord_.emplace_back();
    plain_.resize(plain_.size() + encodingCount_, true);
    std::vector<std::size_t>& candidates = groupsByHash_[foldedHash(added.name)];
    const auto found = std::find_if(candidates.begin(), candidates.end(), [&](std::size_t g) {
        return sameName(fonts_[groups_[g].files.front()].name, added.name);
    });
    if (found == candidates.end()) {
        candidates.push_back(groups_.size());
        groups_.push_back({{index}, std::vector<bool>(encodingCount_, false), {}});
        for (const std::uint16_t e : added.encodings) groups_.back().given[e] = true;
        return;
    }
    Group& group = groups_[*found];
    if (group.files.size() == 1) {  // the first file of the name gets a word of its own too
        const std::size_t first = group.files.front();
        ownWord_[first] = ownWord(fonts_[first], group.words);
        group.words.push_back(ownWord_[first]);
    }
    ownWord_[index] = ownWord(added, group.words);
    group.words.push_back(ownWord_[index]);
    group.files.push_back(index);
    for (const std::uint16_t e : added.encodings) {
        plain_[index * encodingCount_ + e] = !group.given[e];
        group.given[e] = true;
    }
}

std::size_t IndexEntries::lineSize(const NamedFont& font, std::uint16_t encoding) const {
    // FILE, a space, the name with this encoding for iso8859-1, a newline.
    return font.file.size() + 1 + font.name.xlfd.size() - kDefaultEncoding.size() + encodingNames_[encoding].size() + 1;
}

std::string IndexEntries::entryLine(const NamedFont& font, std::string_view addStyle, std::uint16_t encoding) const {
    std::string text = font.file;
    text.append(" ").append(front(font.name)).append("-").append(addStyle).append(middle(font.name));
    return text.append(encodingNames_[encoding]);
}

// The plain name is given under the encodings of the group's first file; a later file has
// it only under an encoding no file before it is listed under. The first such entry in the
// index's order is one the server really lists, whatever the encodings (a CJK font with an
// encoding vector of its own is listed under adobe-fontspecific and iso10646-1 alone).
SharedName IndexEntries::sharedName(const Group& group) const {
    SharedName shared;
    for (const std::size_t i : group.files) {
        shared.files.push_back(fonts_[i].file);
        for (const std::uint16_t e : fonts_[i].encodings) {
            if (shared.entry.empty() && plain_[i * encodingCount_ + e]) shared.entry = entryLine(fonts_[i], "", e);
        }
    }
    return shared;
}

void IndexEntries::finish(std::vector<std::string> encodingNames, const std::string& dir,
                          std::vector<Message>& messages) {
    encodingNames_ = std::move(encodingNames);
    std::size_t filesSharing = 0;
    for (const Group& group : groups_) {  // in order of their first files
        if (group.files.size() < 2) continue;
        sharedNames_.push_back(sharedName(group));
        filesSharing += group.files.size();
    }
    // One line for the folder, however many groups: cm-super alone has hundreds of files of
    // one name, and a message per group would bury what went wrong.
    if (filesSharing > 0) {
        messages.push_back({dir, std::to_string(filesSharing) +
                                     " files share an XLFD name with others; each is also listed under an "
                                     "ADD_STYLE of its own"});
    }
    groups_ = {};
    groupsByHash_ = {};
    count_ = 0;
    size_ = 0;
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        for (const std::uint16_t e : fonts_[i].encodings) {
            const std::size_t line = lineSize(fonts_[i], e);
            if (plain_[i * encodingCount_ + e]) {
                ++count_;
                size_ += line;
            }
            if (!ownWord_[i].empty()) {
                ++count_;
                size_ += line + ownWord_[i].size();
            }
        }
    }
}

// Each line is "FILE FRONT-ADDSTYLE-MIDDLE-ENCODING": copied piece by piece into a buffer
// that is handed on whenever the lines of the next font might not fit.
template <class Put>
bool IndexEntries::produce(Put put) const {
    std::vector<char> buffer(256u << 10);
    std::size_t used = 0;
    const auto makeRoom = [&](std::size_t bytes) {
        if (used + bytes <= buffer.size()) return true;
        if (used > 0 && !put(std::string_view(buffer.data(), used))) return false;
        used = 0;
        if (bytes > buffer.size()) buffer.resize(bytes);
        return true;
    };
    const auto copy = [&](std::string_view piece) {
        std::memcpy(buffer.data() + used, piece.data(), piece.size());
        used += piece.size();
    };
    const std::string countLine = std::to_string(count_) + "\n";
    makeRoom(countLine.size());
    copy(countLine);
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        const NamedFont& font = fonts_[i];
        std::size_t bytes = 0;
        for (const std::uint16_t e : font.encodings) bytes += 2 * lineSize(font, e) + ownWord_[i].size();
        if (!makeRoom(bytes)) return false;
        const std::string_view head = front(font.name);
        const std::string_view tail = middle(font.name);
        const auto line = [&](std::string_view addStyle, std::string_view encoding) {
            copy(font.file);
            copy(" ");
            copy(head);
            copy("-");
            copy(addStyle);
            copy(tail);
            copy(encoding);
            copy("\n");
        };
        for (const std::uint16_t e : font.encodings) {
            if (plain_[i * encodingCount_ + e]) line("", encodingNames_[e]);
            if (!ownWord_[i].empty()) line(ownWord_[i], encodingNames_[e]);
        }
    }
    return used == 0 || put(std::string_view(buffer.data(), used));
}

std::string IndexEntries::text() const {
    std::string text;
    text.reserve(size_ + 24);
    produce([&](std::string_view piece) {
        text.append(piece);
        return true;
    });
    return text;
}

bool IndexEntries::writeTo(int fd) const {
    return produce([fd](std::string_view piece) { return writeAll(fd, piece.data(), piece.size()); });
}

std::string assembleIndex(const std::vector<NamedFont>& fonts, const std::vector<std::string>& encodingNames,
                          const std::string& dir, std::vector<Message>& messages) {
    return IndexEntries(fonts, encodingNames, dir, messages).text();
}

}  // namespace t1xlfd
