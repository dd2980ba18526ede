#include "entries.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>

#include "ascii.hpp"
#include "encodings.hpp"
#include "file_names.hpp"
#include "fnv1a.hpp"
#include "output.hpp"
#include "standard_names.hpp"

namespace t1xlfd {
namespace {

static_assert(kMaxEncodings <= 256, "an encoding's index is kept in a byte");

// What the X server compares: the names as t1xlfd gives them (ADD_STYLE empty, one
// encoding), case ignored.
std::uint64_t foldedHash(std::string_view name) {
    return fnv1a<std::uint64_t>(name, [](char c) { return asciiLower(c); });
}

// The '-' that opens ADD_STYLE is the sixth of an XLFD name, which has fourteen.
constexpr std::size_t kHyphensBeforeAddStyle = 6;
constexpr std::size_t kHyphensOfXlfd = 14;

// Whether name is of ExtraName's form, ADD_STYLE opening at addStyleAt: fourteen '-', the
// sixth at addStyleAt and the seventh right after it, the end kHeaderEncoding, and nothing
// that would break a line of the index.
bool isExtraNameForm(std::string_view name, std::size_t addStyleAt) {
    std::size_t hyphens = 0, sixth = std::string_view::npos;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) return false;
        if (c == '-' && ++hyphens == kHyphensBeforeAddStyle) sixth = i;
    }
    return hyphens == kHyphensOfXlfd && sixth == addStyleAt && addStyleAt + 1 < name.size() &&
           name[addStyleAt + 1] == '-' && name.ends_with(kHeaderEncoding) &&
           name[name.size() - kHeaderEncoding.size() - 1] == '-';
}

}  // namespace

ExtraName extraName(std::string_view xlfd, std::string why) {
    std::size_t at = 0;
    for (std::size_t hyphens = 0; at < xlfd.size(); ++at) {
        if (xlfd[at] == '-' && ++hyphens == kHyphensBeforeAddStyle) break;
    }
    if (!isExtraNameForm(xlfd, at)) return {};
    return {std::string(xlfd), at, std::move(why)};
}

bool nearer(const NameNearness& a, const NameNearness& b) {
    return std::tie(a.widthSum, a.widthMax) < std::tie(b.widthSum, b.widthMax);
}

std::string nearerReason(const NameNearness& holder, const NameNearness& other) {
    std::string reason =
        "its widths are the nearest to the standard face's (" + widthsOff(holder.widthSum, holder.widthMax);
    if (other.measured()) reason += "; this font's are " + widthsOff(other.widthSum, other.widthMax);
    return reason + ")";
}

std::string asXlfdField(std::string_view text) {
    std::string field;
    for (const char c : text) {
        const bool fits = c >= 0x20 && c < 0x7F && c != '-' && c != '*' && c != '?' && c != ',' && c != '"';
        if (fits) field += asciiLower(c);
    }
    return field;
}

IndexEntries::IndexEntries(std::size_t encodingCount, std::size_t expectedFonts, RankRules rules)
    : encodingCount_(encodingCount), rules_(rules) {
    fonts_.reserve(expectedFonts);
    plain_.reserve(expectedFonts * encodingCount);
}

IndexEntries::IndexEntries(const std::vector<NamedFont>& fonts, std::vector<std::string> encodingNames, RankRules rules)
    : IndexEntries(encodingNames.size(), fonts.size(), rules) {
    for (const NamedFont& font : fonts) add(font);
    finish(std::move(encodingNames));
}

void IndexEntries::add(const NamedFont& font) {
    add(font.file, font.name.xlfd, font.name.addStyleAt, font.name.fullName, font.fontName, font.encodings,
        font.extraNames);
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

// The font's extra names of ExtraName's form that differ from its header name and from each
// other (case ignored), kept after its other texts.
void IndexEntries::addExtraNames(StoredFont& font, std::uint32_t index, std::string_view fullName,
                                 std::span<const ExtraName> extraNames) {
    for (const ExtraName& extra : extraNames) {
        if (!isExtraNameForm(extra.xlfd, extra.addStyleAt) || equalsIgnoringCase(extra.xlfd, font.name())) continue;
        const auto begin = extras_.begin() + font.extrasFrom;
        const auto earlier = std::find_if(begin, extras_.end(), [&](const StoredExtra& other) {
            return equalsIgnoringCase(other.name(), extra.xlfd);
        });
        if (earlier != extras_.end()) {
            if (nearer(extra.nearness, earlier->nearness)) earlier->nearness = extra.nearness;
            continue;
        }
        const std::string_view why = std::string_view(extra.why).substr(0, 0xFFFF);
        char* text = text_.room(extra.xlfd.size() + why.size());
        std::copy(why.begin(), why.end(), std::copy(extra.xlfd.begin(), extra.xlfd.end(), text));
        extras_.push_back({text, index, static_cast<std::uint16_t>(extra.xlfd.size()),
                           static_cast<std::uint16_t>(extra.addStyleAt), static_cast<std::uint16_t>(why.size()),
                           plainNameRank(extra.xlfd, extra.addStyleAt, fullName, font.fontName(), font.file(), rules_),
                           extra.nearness, kNone, kNone});
        ++font.extraCount;
    }
}

// Files of one name are found by the hash of the folded name; names within one hash are
// then told apart for real. A group's words depend only on its files before, so they are
// decided as the files come, in file order; its plain names once all are there (finish()).
void IndexEntries::add(std::string_view file, std::string_view xlfd, std::size_t addStyleAt, std::string_view fullName,
                       std::string_view fontName, std::span<const std::uint16_t> encodings,
                       std::span<const ExtraName> extraNames) {
    const auto index = static_cast<std::uint32_t>(fonts_.size());
    char* text = text_.room(file.size() + xlfd.size() + fontName.size() + encodings.size());
    char* at = text;
    for (const std::string_view part : {file, xlfd, fontName}) at = std::copy(part.begin(), part.end(), at);
    for (const std::uint16_t e : encodings) *at++ = static_cast<char>(e);
    fonts_.push_back({text, nullptr, static_cast<std::uint16_t>(file.size()), static_cast<std::uint16_t>(xlfd.size()),
                      static_cast<std::uint16_t>(fontName.size()), static_cast<std::uint16_t>(encodings.size()),
                      static_cast<std::uint16_t>(addStyleAt), 0,
                      plainNameRank(xlfd, addStyleAt, fullName, fontName, file, rules_),
                      static_cast<std::uint32_t>(extras_.size()), 0});
    StoredFont& added = fonts_.back();
    addExtraNames(added, index, fullName, extraNames);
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

bool IndexEntries::ranksBefore(const StoredExtra& a, const StoredExtra& b) {
    if (a.nearness != b.nearness) return nearer(a.nearness, b.nearness);
    return moreOrdinary(a.rank, b.rank);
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

std::size_t IndexEntries::extraLineSize(const StoredFont& font, const StoredExtra& extra,
                                        std::uint16_t encoding) const {
    std::size_t size = 1;
    layOutLine(font.file(), extra.name(), extra.addStyleAt, "", encodingNames_[encoding],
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

const std::vector<std::uint32_t>* IndexEntries::filesNamed(std::string_view name) const {
    const auto candidates = groupsByHash_.find(foldedHash(name));
    if (candidates == groupsByHash_.end()) return nullptr;
    for (const std::uint32_t g : candidates->second) {
        if (equalsIgnoringCase(fonts_[groups_[g].files.front()].name(), name)) return &groups_[g].files;
    }
    return nullptr;
}

// The extra names of one name (case ignored) are taken together, in the order of their
// first: under each encoding the file whose header name it is keeps it, else the nearest
// of the files that have it as an extra name, then the most ordinary of those, file order
// among equals. The plain names must be given: the holder of a header name under an
// encoding is the file with the plain name there.
void IndexEntries::decideExtraNames() {
    extraListed_.assign(extras_.size() * encodingCount_, false);
    std::vector<std::vector<std::uint32_t>> sameName;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> byHash;  // into sameName
    for (std::uint32_t x = 0; x < extras_.size(); ++x) {
        std::vector<std::uint32_t>& candidates = byHash[foldedHash(extras_[x].name())];
        const auto found = std::find_if(candidates.begin(), candidates.end(), [&](std::uint32_t n) {
            return equalsIgnoringCase(extras_[sameName[n].front()].name(), extras_[x].name());
        });
        if (found != candidates.end()) {
            sameName[*found].push_back(x);
            continue;
        }
        candidates.push_back(static_cast<std::uint32_t>(sameName.size()));
        sameName.push_back({x});
    }
    std::vector<bool> taken(encodingCount_);
    for (std::vector<std::uint32_t>& extras : sameName) {
        taken.assign(encodingCount_, false);
        const std::vector<std::uint32_t>* files = filesNamed(extras_[extras.front()].name());
        if (files != nullptr) {
            for (const std::uint32_t f : *files) {
                for (std::size_t k = 0; k < fonts_[f].encodingCount; ++k) taken[fonts_[f].encoding(k)] = true;
            }
        }
        for (std::size_t i = 0; i < extras.size(); ++i) {
            extras_[extras[i]].nextSameName = extras[(i + 1) % extras.size()];
            extras_[extras[i]].headerFile = files != nullptr ? files->front() : kNone;
        }
        std::stable_sort(extras.begin(), extras.end(),
                         [this](std::uint32_t a, std::uint32_t b) { return ranksBefore(extras_[a], extras_[b]); });
        for (const std::uint32_t x : extras) {
            const StoredFont& font = fonts_[extras_[x].font];
            for (std::size_t k = 0; k < font.encodingCount; ++k) {
                const std::uint16_t e = font.encoding(k);
                if (taken[e]) continue;
                extraListed_[x * encodingCount_ + e] = true;
                taken[e] = true;
            }
        }
    }
}

void IndexEntries::finish(std::vector<std::string> encodingNames) {
    encodingNames_ = std::move(encodingNames);
    // Nothing is said of the names shared: each file has one of its own, so nothing went
    // wrong (--explain tells the groups).
    std::vector<bool> given(encodingCount_, false);
    for (const Group& group : groups_) {  // in order of their first files
        if (group.files.size() >= 2) givePlainNames(group.files, given);
    }
    decideExtraNames();
    for (Group& group : groups_) {
        if (group.files.size() >= 2) shared_.push_back(std::move(group.files));
    }
    groups_ = {};
    groupsByHash_ = {};
    takenWords_ = {};
    count_ = 0;
    size_ = 0;
    extraCount_ = 0;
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
        for (std::size_t x = font.extrasFrom; x < font.extrasFrom + font.extraCount; ++x) {
            for (std::size_t k = 0; k < font.encodingCount; ++k) {
                const std::uint16_t e = font.encoding(k);
                if (!extraListed(x, e)) continue;
                ++extraCount_;
                size_ += extraLineSize(font, extras_[x], e);
            }
        }
    }
    count_ += extraCount_;
}

// A header name's holder under an encoding is the file of its group with the plain name
// there; else the extra name of the same name that is listed there.
std::pair<std::string, std::string> IndexEntries::holderOf(std::uint32_t x, std::uint16_t e) const {
    const StoredExtra& extra = extras_[x];
    if (extra.headerFile != kNone) {
        std::vector<std::uint32_t> files{extra.headerFile};
        for (const std::vector<std::uint32_t>& group : shared_) {
            if (group.front() == extra.headerFile) files = group;
        }
        for (const std::uint32_t f : files) {
            const StoredFont& font = fonts_[f];
            for (std::size_t k = 0; k < font.encodingCount; ++k) {
                if (font.encoding(k) == e && plain(f, e))
                    return {std::string(font.file()), "it is the header name of that file"};
            }
        }
    }
    for (std::uint32_t y = extra.nextSameName; y != x; y = extras_[y].nextSameName) {
        if (!extraListed(y, e)) continue;
        const StoredExtra& holder = extras_[y];
        return {std::string(fonts_[holder.font].file()), holder.nearness != extra.nearness
                                                             ? nearerReason(holder.nearness, extra.nearness)
                                                             : plainNameReason(holder.rank, extra.rank)};
    }
    return {};
}

std::vector<ExtraNameOutcome> IndexEntries::extraNamesOf(std::size_t index) const {
    std::vector<ExtraNameOutcome> outcomes;
    const StoredFont& font = fonts_.at(index);
    for (std::size_t x = font.extrasFrom; x < font.extrasFrom + font.extraCount; ++x) {
        const StoredExtra& extra = extras_[x];
        ExtraNameOutcome& outcome = outcomes.emplace_back();
        const std::string_view name = extra.name();
        outcome.xlfd = std::string(name.substr(0, name.size() - kHeaderEncoding.size())) +
                       (font.encodingCount > 0 ? encodingNames_[font.encoding(0)] : std::string(kHeaderEncoding));
        outcome.why = extra.why();
        for (std::size_t k = 0; k < font.encodingCount; ++k) {
            const std::uint16_t e = font.encoding(k);
            if (extraListed(x, e)) {
                outcome.listedUnder.push_back(e);
                continue;
            }
            if (outcome.heldBy.empty()) std::tie(outcome.heldBy, outcome.heldReason) = holderOf(x, e);
        }
    }
    return outcomes;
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
        const auto extras = std::span(extras_).subspan(font.extrasFrom, font.extraCount);
        for (const StoredExtra& extra : extras) {
            for (std::size_t k = 0; k < font.encodingCount; ++k) bytes += extraLineSize(font, extra, font.encoding(k));
        }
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
        for (std::size_t x = font.extrasFrom; x < font.extrasFrom + font.extraCount; ++x) {
            for (std::size_t k = 0; k < font.encodingCount; ++k) {
                const std::uint16_t e = font.encoding(k);
                if (!extraListed(x, e)) continue;
                layOutLine(font.file(), extras_[x].name(), extras_[x].addStyleAt, "", encodingNames_[e], copy);
                copy("\n");
            }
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

bool IndexEntries::forEachPiece(const std::function<bool(std::string_view piece)>& put,
                                std::size_t extraEntries) const {
    return produce(put, extraEntries);
}

std::size_t IndexEntries::textSize(std::size_t extraEntries) const { return countLine(extraEntries).size() + size_; }

std::string assembleIndex(const std::vector<NamedFont>& fonts, const std::vector<std::string>& encodingNames,
                          RankRules rules) {
    return IndexEntries(fonts, encodingNames, rules).text();
}

}  // namespace t1xlfd
