#include "entries.hpp"

#include <algorithm>
#include <cstring>

#include "ascii.hpp"
#include "folder.hpp"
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

// Groups of fonts (indices in file order) that share a name; groups in order of their first
// file. Fonts are brought together by the hash of their name; names within one hash are
// then told apart for real.
std::vector<std::vector<std::size_t>> sharedNameGroups(const std::vector<NamedFont>& fonts) {
    std::vector<std::pair<std::uint64_t, std::size_t>> order(fonts.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = {foldedHash(fonts[i].name), i};
    std::sort(order.begin(), order.end());
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> run;
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        while (j < order.size() && order[j].first == order[i].first) ++j;
        // [i, j): one hash, file order; mostly one name, rarely a collision of several.
        for (std::size_t k = i; k < j; ++k) run.push_back(order[k].second);
        while (!run.empty()) {
            std::vector<std::size_t> group;
            const KeptName& first = fonts[run.front()].name;
            std::erase_if(run, [&](std::size_t f) {
                if (!sameName(fonts[f].name, first)) return false;
                group.push_back(f);
                return true;
            });
            if (group.size() > 1) groups.push_back(std::move(group));
        }
        i = j;
    }
    std::sort(groups.begin(), groups.end());
    return groups;
}

std::string stemOf(const std::string& file) {
    const std::size_t dot = file.rfind('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// ADD_STYLE words for the files of one shared name, in file order: each file's /FontName,
// or where that is missing or an earlier file's word, its file name's stem, then its whole
// file name, then that with an ordinal.
std::vector<std::string> ownWords(const std::vector<NamedFont>& fonts, const std::vector<std::size_t>& group) {
    std::vector<std::string> words;
    const auto free = [&](const std::string& word) {
        return !word.empty() && std::find(words.begin(), words.end(), word) == words.end();
    };
    for (const std::size_t i : group) {
        const std::string& file = fonts[i].file;
        std::string word = asXlfdField(fonts[i].fontName);
        if (!free(word)) word = asXlfdField(stemOf(file));
        if (!free(word)) word = asXlfdField(file);
        for (int ordinal = 2; !free(word); ++ordinal) word = asXlfdField(file) + "~" + std::to_string(ordinal);
        words.push_back(word);
    }
    return words;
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

IndexEntries::IndexEntries(std::vector<NamedFont> fonts, std::vector<std::string> encodingNames, const std::string& dir,
                           std::vector<Message>& messages)
    : fonts_(std::move(fonts)),
      encodingNames_(std::move(encodingNames)),
      ownWord_(fonts_.size()),
      plain_(fonts_.size() * encodingNames_.size(), true) {
    const std::size_t encodingCount = encodingNames_.size();
    for (const std::vector<std::size_t>& group : sharedNameGroups(fonts_)) {
        const std::vector<std::string> words = ownWords(fonts_, group);
        std::vector<bool> given(encodingCount, false);
        for (std::size_t k = 0; k < group.size(); ++k) {
            ownWord_[group[k]] = words[k];
            for (const std::uint16_t e : fonts_[group[k]].encodings) {
                plain_[group[k] * encodingCount + e] = !given[e];
                given[e] = true;
            }
        }
        std::string others;
        for (std::size_t k = 1; k < group.size(); ++k) others.append(k > 1 ? ", " : "").append(fonts_[group[k]].file);
        messages.push_back({joinPath(dir, fonts_[group[0]].file),
                            "same XLFD name as " + others + ": " + fonts_[group[0]].file +
                                " keeps the plain name and each is also listed with its own ADD_STYLE: " +
                                fonts_[group[0]].name.xlfd});
    }
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        for (const std::uint16_t e : fonts_[i].encodings) {
            // FILE, a space, the name with this encoding for iso8859-1, a newline.
            const std::size_t line = fonts_[i].file.size() + 1 + fonts_[i].name.xlfd.size() - kDefaultEncoding.size() +
                                     encodingNames_[e].size() + 1;
            if (plain_[i * encodingCount + e]) {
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
// that is handed on whenever the next line might not fit.
template <class Put>
bool IndexEntries::produce(Put put) const {
    constexpr std::size_t kPiece = 256u << 10;
    std::string buffer;
    buffer.reserve(kPiece + (64u << 10));  // the lines of one font mostly fit in what is left
    buffer.append(std::to_string(count_)).append("\n");
    const std::size_t encodingCount = encodingNames_.size();
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        const NamedFont& font = fonts_[i];
        const std::string_view head = front(font.name);
        const std::string_view tail = middle(font.name);
        const auto line = [&](std::string_view addStyle, std::string_view encoding) {
            buffer.append(font.file).append(" ").append(head).append("-").append(addStyle);
            buffer.append(tail).append(encoding).append("\n");
        };
        for (const std::uint16_t e : font.encodings) {
            if (plain_[i * encodingCount + e]) line("", encodingNames_[e]);
            if (!ownWord_[i].empty()) line(ownWord_[i], encodingNames_[e]);
        }
        if (buffer.size() >= kPiece) {
            if (!put(std::string_view(buffer))) return false;
            buffer.clear();
        }
    }
    return buffer.empty() || put(std::string_view(buffer));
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
