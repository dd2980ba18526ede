#include "folder.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "ascii.hpp"
#include "entries.hpp"
#include "font/encodings.hpp"
#include "font/font_program.hpp"
#include "font/glyph_unicode.hpp"
#include "font_file.hpp"

namespace t1xlfd {
namespace {

constexpr std::size_t kLongestFileName = 1023;

bool endsWithIgnoringCase(std::string_view name, std::string_view suffix) {
    if (name.size() <= suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(),
                      [](char a, char b) { return asciiLower(a) == asciiLower(b); });
}

/***** Listing the folder *****/

struct Listed {
    std::string name;
    bool regular;  // the listing says so; links and unknown types are looked at later

    bool operator<(const Listed& other) const { return name < other.name; }
};

struct Listing {
    std::vector<Listed> fonts;  // sorted bytewise
    int t1Files = 0;
};

bool isExcluded(std::string_view name, const IndexOptions& options) {
    return std::any_of(options.excludedSuffixes.begin(), options.excludedSuffixes.end(),
                       [&](const std::string& suffix) { return endsWithIgnoringCase(name, suffix); });
}

// The folder's entries that may be fonts; counts the .t1 files.
Problem listFolder(int dirFd, const IndexOptions& options, Listing& listing) {
    const int listFd = ::dup(dirFd);
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (dir == nullptr) {
        const int error = errno;
        if (listFd >= 0) ::close(listFd);
        return failure("cannot read the folder", error);
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (isExcluded(entry->d_name, options)) continue;
        if (hasType1Suffix(entry->d_name)) {
            listing.fonts.push_back({entry->d_name, entry->d_type == DT_REG});
        } else if (hasT1Suffix(entry->d_name)) {
            ++listing.t1Files;
        }
    }
    const int error = errno;
    ::closedir(dir);
    std::sort(listing.fonts.begin(), listing.fonts.end());
    return error == 0 ? Problem{} : failure("cannot read the folder", error);
}

/***** The encodings of the run *****/

Problem whyNotAdded(font::EncodingSet::AddStatus status) {
    switch (status) {
        case font::EncodingSet::AddStatus::NotFound:
            return failure("the X server knows no such encoding");
        case font::EncodingSet::AddStatus::NotEightBit:
            return failure("not an 8-bit encoding");
        case font::EncodingSet::AddStatus::NotServable:
            return failure("the X server cannot serve Type 1 fonts through it");
        case font::EncodingSet::AddStatus::Full:
            return failure("too many encodings");
        case font::EncodingSet::AddStatus::Added:
        case font::EncodingSet::AddStatus::AlreadyListed:
            break;
    }
    return {};
}

// The encodings the index may list, each with a bit in the coverage masks.
struct RunEncodings {
    font::EncodingSet set;
    font::EncodingMask listed;  // what the options let through
    std::vector<std::string> names;
    int fallback = -1;  // with a limit, where a font that covers none of it goes
};

RunEncodings loadEncodings(const std::string& dir, const IndexOptions& options, std::vector<Message>& messages) {
    RunEncodings run{font::EncodingSet::loadForFolder(dir), {}, {}, -1};
    const auto add = [&](const std::string& name) {
        if (const Problem why = whyNotAdded(run.set.add(name)))
            messages.push_back({dir, "encoding " + name + ": " + describe(why)});
    };
    if (const std::size_t leftOut = run.set.leftOut()) {
        messages.push_back({dir, std::to_string(leftOut) + " encodings are not checked: at most " +
                                     std::to_string(font::kMaxEncodings) + " can be"});
    }
    for (const std::string& name : options.addedEncodings) add(name);
    for (const std::string& name : options.onlyEncodings) add(name);
    for (std::size_t i = 0; i < run.set.size(); ++i) run.names.push_back(run.set[i].name);
    if (options.onlyEncodings.empty()) {
        for (std::size_t i = 0; i < run.set.size(); ++i) run.listed.set(i);
    } else {
        for (const std::string& name : options.onlyEncodings) {
            if (const auto i = run.set.find(name)) {
                run.listed.set(*i);
                if (run.fallback < 0) run.fallback = static_cast<int>(*i);
            }
        }
    }
    if (!options.unicode) {
        if (const auto i = run.set.find("iso10646-1")) run.listed.reset(*i);
    }
    return run;
}

/***** Reading the fonts *****/

// The encodings of the run, published by the thread that loads them; fonts are read in the
// meantime, and a font read before they are there waits with what its check needs.
class EncodingsOnTheirWay {
public:
    void publish(const font::EncodingSet* set) {
        set_.store(set, std::memory_order_release);
        set_.notify_all();
    }
    const font::EncodingSet* ifThere() const { return set_.load(std::memory_order_acquire); }
    const font::EncodingSet& await() const {
        set_.wait(nullptr, std::memory_order_acquire);
        return *set_.load(std::memory_order_acquire);
    }

private:
    std::atomic<const font::EncodingSet*> set_{nullptr};
};

// A font read before the encodings were there: what its check needs, kept in the worker's
// held arrays.
struct HeldFont {
    std::size_t index;          // in the listing
    std::size_t codePoints[2];  // [begin, end) in Scratch::heldCodePoints
    std::size_t names[2];       // [begin, end) in Scratch::heldNames
    font::FontFacts facts;
};

// What a worker keeps from font to font, so that reading a font allocates nothing once the
// largest font has been read.
struct Scratch {
    std::vector<unsigned char> bytes;
    font::CodePointSet codePoints;
    font::GlyphNameSet glyphNames;
    bool anyUnicode = false;
    const font::EncodingSet* encodings = nullptr;  // null: the glyph names go to heldNames
    std::string heldNames;                         // each name: its length byte, then the name
    std::vector<std::uint16_t> heldCodePoints;     // as they come, repeats and all
    std::vector<HeldFont> held;
};

void holdGlyphName(Scratch& scratch, std::string_view name) {
    scratch.heldNames.push_back(static_cast<char>(name.size()));
    scratch.heldNames.append(name);
}

void noteGlyph(void* context, std::string_view name) {
    auto& scratch = *static_cast<Scratch*>(context);
    const font::GlyphNameFacts facts = font::readGlyphName(name);
    const font::GlyphCodePoints mapped = facts.codePoints;
    scratch.anyUnicode |= mapped.first != 0;
    for (const char32_t codePoint : {mapped.first, mapped.second}) {
        if (codePoint == 0 || codePoint >= font::kCodePointLimit) continue;
        scratch.codePoints.set(codePoint);
        if (scratch.encodings == nullptr) scratch.heldCodePoints.push_back(static_cast<std::uint16_t>(codePoint));
    }
    if (scratch.encodings != nullptr) {
        scratch.encodings->markGlyphName(name, facts.slot, scratch.glyphNames);
    } else {
        holdGlyphName(scratch, name);
    }
}

// Marks the held names in heldNames[from, to).
void markHeldNames(Scratch& scratch, std::size_t from, std::size_t to) {
    static_assert(font::kMaxGlyphName <= 255, "a held name's length fits in its length byte");
    for (std::size_t at = from; at < to;) {
        const std::size_t length = static_cast<unsigned char>(scratch.heldNames[at]);
        scratch.encodings->markGlyphName(std::string_view(scratch.heldNames).substr(at + 1, length),
                                         scratch.glyphNames);
        at += 1 + length;
    }
}

struct FontOutcome {
    Problem problem;
    NamedFont font;
    font::EncodingMask covered;
};

// Reads, names and checks one font; when the encodings are not there yet, the check waits
// in scratch.held.
void readFont(int dirFd, const Listed& listed, std::size_t index, const EncodingsOnTheirWay& encodings,
              Scratch& scratch, FontOutcome& outcome) {
    outcome.font.file = listed.name;
    Problem& problem = outcome.problem;
    problem = unusableFileName(listed.name);
    if (!problem) problem = readFontFile(dirFd, listed.name.c_str(), listed.regular, scratch.bytes);
    XlfdName name;
    if (!problem) problem = nameFontFile(scratch.bytes, name);
    if (problem) return;
    outcome.font.name = KeptName(name);

    scratch.codePoints.reset();
    scratch.glyphNames.reset();
    scratch.anyUnicode = false;
    scratch.encodings = encodings.ifThere();
    const std::size_t namesFrom = scratch.heldNames.size();
    const std::size_t codePointsFrom = scratch.heldCodePoints.size();
    const font::FontVisitor visitor{&scratch, noteGlyph, nullptr};
    font::FontProgram program{};
    if (const Problem reason = font::readFontProgram(scratch.bytes, visitor, program)) {
        scratch.heldNames.resize(namesFrom);
        scratch.heldCodePoints.resize(codePointsFrom);
        problem = reason;
        return;
    }
    outcome.font.fontName = std::string(fontNameOf(program.cleartext));
    const font::FontFacts facts{scratch.anyUnicode, program.encoding == font::EncodingKind::Own};
    if (scratch.encodings == nullptr && (scratch.encodings = encodings.ifThere()) != nullptr) {
        markHeldNames(scratch, namesFrom, scratch.heldNames.size());
        scratch.heldNames.resize(namesFrom);
        scratch.heldCodePoints.resize(codePointsFrom);
    }
    if (scratch.encodings != nullptr) {
        outcome.covered = scratch.encodings->covered(scratch.codePoints, scratch.glyphNames, facts);
        return;
    }
    scratch.held.push_back(
        HeldFont{index, {codePointsFrom, scratch.heldCodePoints.size()}, {namesFrom, scratch.heldNames.size()}, facts});
}

// Checks the fonts a worker read before the encodings were there.
void checkHeldFonts(const font::EncodingSet& encodings, Scratch& scratch, std::vector<FontOutcome>& outcomes) {
    scratch.encodings = &encodings;
    for (const HeldFont& held : scratch.held) {
        scratch.codePoints.reset();
        scratch.glyphNames.reset();
        for (std::size_t c = held.codePoints[0]; c < held.codePoints[1]; ++c) {
            scratch.codePoints.set(scratch.heldCodePoints[c]);
        }
        markHeldNames(scratch, held.names[0], held.names[1]);
        outcomes[held.index].covered = encodings.covered(scratch.codePoints, scratch.glyphNames, held.facts);
    }
    scratch.held.clear();
    scratch.heldNames.clear();
    scratch.heldCodePoints.clear();
}

// Reads every listed font on `threads` threads; outcomes in listing order.
std::vector<FontOutcome> readFonts(int dirFd, const std::vector<Listed>& fonts, const EncodingsOnTheirWay& encodings,
                                   unsigned threads) {
    std::vector<FontOutcome> outcomes(fonts.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        Scratch scratch;
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < fonts.size();) {
            readFont(dirFd, fonts[i], i, encodings, scratch, outcomes[i]);
        }
        if (!scratch.held.empty()) checkHeldFonts(encodings.await(), scratch, outcomes);
    };
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, (fonts.size() + 15) / 16));
    std::vector<std::thread> workers;
    try {
        for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones running, and this one, read all the fonts.
    }
    work();
    for (std::thread& worker : workers) worker.join();
    return outcomes;
}

}  // namespace

bool hasType1Suffix(std::string_view name) {
    return endsWithIgnoringCase(name, ".pfa") || endsWithIgnoringCase(name, ".pfb");
}

bool hasT1Suffix(std::string_view name) { return endsWithIgnoringCase(name, ".t1"); }

Problem unusableFileName(std::string_view name) {
    if (std::any_of(name.begin(), name.end(), isAsciiWhiteSpace)) {
        return failure("file name holds white space, which a fonts.scale entry cannot carry");
    }
    if (name.size() > kLongestFileName) return failure("file name is 1024 bytes or longer");
    return {};
}

std::string joinPath(const std::string& dir, const std::string& name) {
    return (!dir.empty() && dir.back() == '/') ? dir + name : dir + "/" + name;
}

FolderIndex indexFolder(const std::string& dir, const IndexOptions& options) {
    FolderIndex index;
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        index.unreadable = failure("cannot read the folder", errno);
        return index;
    }
    // Reading the encoding files takes a few milliseconds: meanwhile the folder is listed and
    // the fonts are read.
    std::optional<RunEncodings> loaded;
    std::vector<Message> encodingMessages;
    EncodingsOnTheirWay onTheirWay;
    std::thread loader([&] {
        loaded.emplace(loadEncodings(dir, options, encodingMessages));
        onTheirWay.publish(&loaded->set);
    });
    Listing listing;
    index.unreadable = listFolder(dirFd, options, listing);
    std::vector<FontOutcome> outcomes;
    if (!index.unreadable) outcomes = readFonts(dirFd, listing.fonts, onTheirWay, options.threads);
    loader.join();
    ::close(dirFd);
    if (index.unreadable) return index;
    if (listing.t1Files > 0) {
        index.messages.push_back({dir, std::to_string(listing.t1Files) +
                                           (listing.t1Files == 1 ? " .t1 file is" : " .t1 files are") +
                                           " not listed: the X server loads Type 1 fonts only as .pfa or .pfb"});
    }
    index.messages.insert(index.messages.end(), encodingMessages.begin(), encodingMessages.end());
    const RunEncodings& encodings = *loaded;

    std::vector<NamedFont> named;
    for (FontOutcome& outcome : outcomes) {
        const std::string path = joinPath(dir, outcome.font.file);
        if (outcome.problem) {
            index.messages.push_back({path, describe(outcome.problem)});
            continue;
        }
        font::EncodingMask listed = outcome.covered & encodings.listed;
        if (listed.none() && encodings.fallback >= 0) {
            listed.set(static_cast<std::size_t>(encodings.fallback));
            index.messages.push_back({path, "covers none of the encodings asked for; listed under " +
                                                encodings.names[static_cast<std::size_t>(encodings.fallback)] +
                                                " all the same, where some codes show no glyph"});
        }
        if (listed.none()) {
            index.messages.push_back({path, "covers none of the encodings the index lists"});
            continue;
        }
        for (std::size_t e = 0; e < encodings.names.size(); ++e) {
            if (listed.test(e)) outcome.font.encodings.push_back(static_cast<std::uint16_t>(e));
        }
        named.push_back(std::move(outcome.font));
    }
    outcomes = {};  // what is left of them is no longer needed
    index.text = assembleIndex(named, encodings.names, dir, index.messages);
    return index;
}

}  // namespace t1xlfd
