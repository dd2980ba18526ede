#include "entries.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "ascii.hpp"
#include "encodings.hpp"
#include "file_names.hpp"
#include "fnv1a.hpp"
#include "output.hpp"

namespace t1xlfd {
namespace {

static_assert(font::kMaxEncodings <= 256, "an encoding's index is kept in a byte");

// What the X server compares: the names as t1xlfd gives them (ADD_STYLE empty, one
// encoding), case ignored.
std::uint64_t foldedHash(std::string_view name) {
    return fnv1a<std::uint64_t>(name, [](char c) { return asciiLower(c); });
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

IndexEntries::IndexEntries(std::size_t encodingCount, std::size_t expectedFonts) : encodingCount_(encodingCount) {
    fonts_.reserve(expectedFonts);
    plain_.reserve(expectedFonts * encodingCount);
}

IndexEntries::IndexEntries(const std::vector<NamedFont>& fonts, std::vector<std::string> encodingNames)
    : IndexEntries(encodingNames.size(), fonts.size()) {
    for (const NamedFont& font : fonts) add(font);
    finish(std::move(encodingNames));
}

void IndexEntries::add(const NamedFont& font) {
    add(font.file, font.name.xlfd, font.name.addStyleAt, font.name.fullName, font.fontName, font.encodings);
}

// The ADD_STYLE word of a file of a shared name, given the files of that name before it:
// its /FontName, or where that is missing or taken, its file name's stem, then its whole
// file name, then that with an ordinal. A word whose hash no file of the group has taken
// is free without a look at the files: a group can have hundreds.
void IndexEntries::giveOwnWord(StoredFont& font, std::uint32_t group) {
    const auto hashOf = [group](std::string_view word) { return std::hash<std::string_view>{}(word)*31 + group; };
    const std::vector<std::uint32_t>& files = groups_[group].files;
    const auto free = [&](const std::string& word) {
        if (word.empty()) return false;
        if (!takenWords_.contains(hashOf(word))) return true;
        return std::none_of(files.begin(), files.end(), [&](std::uint32_t other) {
            return &fonts_[other] != &font && fonts_[other].word() == word;
        });
    };
    std::string word = asXlfdField(font.fontName());
    if (!free(word)) word = asXlfdField(stemOf(font.file()));
    if (!free(word)) word = asXlfdField(font.file());
    for (int ordinal = 2; !free(word); ++ordinal) word = asXlfdField(font.file()) + "~" + std::to_string(ordinal);
    const std::string_view kept = text_.keep(word);
    font.ownWord = kept.data();
    font.ownWordSize = static_cast<std::uint16_t>(kept.size());
    takenWords_.insert(hashOf(kept));
}

// Files of one name are found by the hash of the folded name; names within one hash are
// then told apart for real. A group's words depend only on its files before, so they are
// decided as the files come, in file order; its plain names once all are there (finish()).
void IndexEntries::add(std::string_view file, std::string_view xlfd, std::size_t addStyleAt, std::string_view fullName,
                       std::string_view fontName, std::span<const std::uint16_t> encodings) {
    const auto index = static_cast<std::uint32_t>(fonts_.size());
    char* text = text_.room(file.size() + xlfd.size() + fontName.size() + encodings.size());
    char* at = text;
    for (const std::string_view part : {file, xlfd, fontName}) at = std::copy(part.begin(), part.end(), at);
    for (const std::uint16_t e : encodings) *at++ = static_cast<char>(e);
    fonts_.push_back({text, nullptr, static_cast<std::uint16_t>(file.size()), static_cast<std::uint16_t>(xlfd.size()),
                      static_cast<std::uint16_t>(fontName.size()), static_cast<std::uint16_t>(encodings.size()),
                      static_cast<std::uint16_t>(addStyleAt), 0,
                      plainNameRank(xlfd, addStyleAt, fullName, fontName, file)});
    StoredFont& added = fonts_.back();
    plain_.resize(plain_.size() + encodingCount_, true);
    std::vector<std::uint32_t>& candidates = groupsByHash_[foldedHash(xlfd)];
    const auto found = std::find_if(candidates.begin(), candidates.end(), [&](std::uint32_t g) {
        return equalsIgnoringCase(fonts_[groups_[g].files.front()].name(), xlfd);
    });
    if (found == candidates.end()) {
        candidates.push_back(static_cast<std::uint32_t>(groups_.size()));
        groups_.push_back({{index}});
        return;
    }
    Group& group = groups_[*found];
    if (group.files.size() == 1) giveOwnWord(fonts_[group.files.front()], *found);  // the first file gets one too
    giveOwnWord(added, *found);
    group.files.push_back(index);
}

std::vector<std::uint32_t> IndexEntries::mostOrdinaryFirst(std::vector<std::uint32_t> files) const {
    std::stable_sort(files.begin(), files.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return moreOrdinary(fonts_[a].rank, fonts_[b].rank); });
    return files;
}

// The most ordinary file has the plain name under all its encodings; a less ordinary one
// only under an encoding no file before it is listed under. given is [encoding], all false.
void IndexEntries::givePlainNames(const std::vector<std::uint32_t>& files, std::vector<bool>& given) {
    for (const std::uint32_t i : mostOrdinaryFirst(files)) {
        const StoredFont& font = fonts_[i];
        for (std::size_t k = 0; k < font.encodingCount; ++k) {
            const std::uint16_t e = font.encoding(k);
            plain_[i * encodingCount_ + e] = !given[e];
            given[e] = true;
        }
    }
    given.assign(given.size(), false);
}

namespace {

// The pieces of the fonts.scale line of a name as t1xlfd gives it (ADD_STYLE empty,
// kHeaderEncoding), with addStyle in its ADD_STYLE and under another encoding, each handed
// to put in order, without the newline: "FILE -FOUNDRY-...-SETWIDTH-ADDSTYLE-0-0-0-0-
// SPACING-0-ENCODING".
template <class Put>
void layOutLine(std::string_view file, std::string_view name, std::size_t addStyleAt, std::string_view addStyle,
                std::string_view encoding, Put put) {
    const std::string_view middle = name.substr(addStyleAt + 1, name.size() - addStyleAt - 1 - kHeaderEncoding.size());
    for (const std::string_view piece :
         {file, std::string_view(" "), name.substr(0, addStyleAt), std::string_view("-"), addStyle, middle, encoding})
        put(piece);
}

}  // namespace

std::size_t IndexEntries::lineSize(const StoredFont& font, std::uint16_t encoding) const {
    std::size_t size = 1;  // the newline
    layOutLine(font.file(), font.name(), font.addStyleAt, "", encodingNames_[encoding],
               [&](std::string_view piece) { size += piece.size(); });
    return size;
}

std::string IndexEntries::entryLine(const StoredFont& font, std::string_view addStyle, std::uint16_t encoding) const {
    std::string text;
    layOutLine(font.file(), font.name(), font.addStyleAt, addStyle, encodingNames_[encoding],
               [&](std::string_view piece) { text.append(piece); });
    return text;
}

// The entry named is one the server really lists, whatever the encodings (a CJK font with
// an encoding vector of its own is listed under adobe-fontspecific and iso10646-1 alone).
std::vector<SharedName> IndexEntries::sharedNames() const {
    std::vector<SharedName> names;
    for (const std::vector<std::uint32_t>& files : shared_) {
        SharedName& shared = names.emplace_back();
        for (const std::uint32_t i : files) {
            shared.files.emplace_back(fonts_[i].file());
            shared.words.emplace_back(fonts_[i].word());
        }
        const std::vector<std::uint32_t> ranked = mostOrdinaryFirst(files);
        const StoredFont& first = fonts_[ranked[0]];
        shared.entry = entryLine(first, "", first.encoding(0));
        shared.plainReason = plainNameReason(first.rank, fonts_[ranked[1]].rank);
    }
    return names;
}

void IndexEntries::finish(std::vector<std::string> encodingNames) {
    encodingNames_ = std::move(encodingNames);
    // Nothing is said of the names shared: each file has one of its own, so nothing went
    // wrong (--explain tells the groups).
    std::vector<bool> given(encodingCount_, false);
    for (Group& group : groups_) {  // in order of their first files
        if (group.files.size() < 2) continue;
        givePlainNames(group.files, given);
        shared_.push_back(std::move(group.files));
    }
    groups_ = {};
    groupsByHash_ = {};
    takenWords_ = {};
    count_ = 0;
    size_ = 0;
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        const StoredFont& font = fonts_[i];
        for (std::size_t k = 0; k < font.encodingCount; ++k) {
            const std::uint16_t e = font.encoding(k);
            const std::size_t line = lineSize(font, e);
            if (plain(i, e)) {
                ++count_;
                size_ += line;
            }
            if (font.ownWordSize > 0) {
                ++count_;
                size_ += line + font.ownWordSize;
            }
        }
    }
}

// Each line is "FILE FRONT-ADDSTYLE-MIDDLE-ENCODING": copied piece by piece into a buffer
// that is handed on whenever the lines of the next font might not fit. The buffer is at
// most 256 KiB, no larger than a small index needs (a font asks for room for its plain and
// its own lines both, so twice the lines), and not zeroed: a page of it is touched only
// when written.
template <class Put>
bool IndexEntries::produce(Put put, std::size_t extraEntries) const {
    std::size_t capacity = std::min(std::size_t{256} << 10, 2 * size_ + 64);
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t used = 0;
    const auto makeRoom = [&](std::size_t bytes) {
        if (used + bytes <= capacity) return true;
        if (used > 0 && !put(std::string_view(buffer.get(), used))) return false;
        used = 0;
        if (bytes > capacity) buffer = std::make_unique_for_overwrite<char[]>(capacity = bytes);
        return true;
    };
    const auto copy = [&](std::string_view piece) {
        std::memcpy(buffer.get() + used, piece.data(), piece.size());
        used += piece.size();
    };
    const std::string count = countLine(extraEntries);
    makeRoom(count.size());
    copy(count);
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        const StoredFont& font = fonts_[i];
        std::size_t bytes = 0;
        for (std::size_t k = 0; k < font.encodingCount; ++k)
            bytes += 2 * lineSize(font, font.encoding(k)) + font.ownWordSize;
        if (!makeRoom(bytes)) return false;
        const auto line = [&](std::string_view addStyle, std::string_view encoding) {
            layOutLine(font.file(), font.name(), font.addStyleAt, addStyle, encoding, copy);
            copy("\n");
        };
        for (std::size_t k = 0; k < font.encodingCount; ++k) {
            const std::uint16_t e = font.encoding(k);
            if (plain(i, e)) line("", encodingNames_[e]);
            if (font.ownWordSize > 0) line(font.word(), encodingNames_[e]);
        }
    }
    return used == 0 || put(std::string_view(buffer.get(), used));
}

std::string IndexEntries::text() const {
    std::string text;
    text.reserve(size_ + 24);
    produce(
        [&](std::string_view piece) {
            text.append(piece);
            return true;
        },
        0);
    return text;
}

bool IndexEntries::writeTo(int fd, std::size_t extraEntries) const {
    return produce([fd](std::string_view piece) { return writeAll(fd, piece.data(), piece.size()); }, extraEntries);
}

bool IndexEntries::forEachPiece(const std::function<bool(std::string_view piece)>& put,
                                std::size_t extraEntries) const {
    return produce(put, extraEntries);
}

std::size_t IndexEntries::textSize(std::size_t extraEntries) const { return countLine(extraEntries).size() + size_; }

std::string assembleIndex(const std::vector<NamedFont>& fonts, const std::vector<std::string>& encodingNames) {
    return IndexEntries(fonts, encodingNames).text();
}

}  // namespace t1xlfd
