/*
 * Builds the set of encodings a run may list, then decides for one font at a time which of them it
 * goes under. loadEncodings loads the folder's set, adds the names asked for, gathers the messages
 * and marks the bits of what may be listed; listedUnder intersects a font's coverage with those
 * bits. Entry i of the set, position i of the names and bit i of a mask are the same encoding, so
 * the names and bits are taken only after the last add.
 */
#include "run_encodings.hpp"

#include <algorithm>

#include "encodings.hpp"
#include "file_names.hpp"
#include "font_program.hpp"
#include "processors.hpp"

namespace t1xlfd {

// The glyph names the whole-font reader hands over, cut at kMaxGlyphName, are the names the
// encodings are asked about: a longer limit there would match nothing more.
static_assert(kLongestAskedGlyphName == kMaxGlyphName);
namespace {

// loadEncodings compares a problem with this constant to tell an unknown name from the other
// refusals, so whyNotAdded must return this one and not a copy of its words.
constexpr const char* kNoSuchEncoding = "the X server knows no such encoding";

std::vector<std::string> encodingNames(const EncodingSet& set) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < set.size(); ++i) names.push_back(set[i].name);
    return names;
}

Problem whyNotAdded(EncodingSet::AddStatus status) {
    switch (status) {
        case EncodingSet::AddStatus::NotFound:
            return failure(kNoSuchEncoding);
        case EncodingSet::AddStatus::NotEightBit:
            return failure("not an 8-bit encoding");
        case EncodingSet::AddStatus::NotServable:
            return failure("the X server cannot serve Type 1 fonts through it");
        case EncodingSet::AddStatus::Full:
            return failure("too many encodings");
        case EncodingSet::AddStatus::Added:
        case EncodingSet::AddStatus::AlreadyListed:
            break;
    }
    // No problem: a name given twice, or to both -a and -c, is accepted.
    return {};
}

// "a, b, c, d and 3 more": the first few of names.
std::string someNames(const std::vector<std::string>& names) {
    constexpr std::size_t kNamed = 4;
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kNamed; ++i) text += (i > 0 ? ", " : "") + names[i];
    if (names.size() > kNamed) text += " and " + std::to_string(names.size() - kNamed) + " more";
    return text;
}

std::string encodingsCount(std::size_t n) { return std::to_string(n) + (n == 1 ? " encoding is" : " encodings are"); }

}  // namespace

// With bits 0, 2 and 5 listed, a font that covers 1, 2 and 5 comes out under 2 and 5.
ListedUnder listedUnder(const RunEncodings& run, const EncodingMask& covered) {
    ListedUnder under;
    EncodingMask listed = covered & run.listed;
    if (listed.none() && run.fallback >= 0) {
        const auto fallback = static_cast<std::size_t>(run.fallback);
        listed.set(fallback);
        under.fellBack = true;
        under.note = "covers none of the encodings asked for; listed under " + run.names[fallback] +
                     " all the same, where some codes show no glyph";
    }
    // Reached with no bit set only when there is no fallback, so the note written above is never
    // replaced.
    if (listed.none()) under.note = "covers none of the encodings the index lists";
    for (std::size_t e = 0; e < run.names.size(); ++e) {
        if (listed.test(e)) under.encodings.push_back(static_cast<std::uint16_t>(e));
    }
    return under;
}

// The detail names the refused file and its reason, so it takes the place of the general one.
std::string describeUnknownEncoding(const UnknownEncoding& unknown) {
    return "encoding " + unknown.name + ": " + (unknown.detail.empty() ? describe(unknown.why) : unknown.detail);
}

RunEncodings loadEncodings(const std::string& dir, const EncodingChoice& choice, unsigned readers,
                           std::vector<Message>& messages) {
    // A request of 0 becomes the available processors before the limit applies: 16 of them still
    // give 4 threads.
    const unsigned threads = std::min(kMostEncodingReaders, readersAsked(readers));
    // The values follow the declared order of the fields; -1 means no fallback.
    RunEncodings run{EncodingSet::loadForFolder(dir, threads, choice.rule), {}, {}, -1, {}, false};
    if (const auto& names = run.set.leftOutOfFolder(); !names.empty()) {
        messages.push_back({joinPath(dir, "encodings.dir"),
                            std::to_string(names.size()) + " of the folder's own encodings " +
                                (names.size() == 1 ? "is" : "are") + " not checked: at most " +
                                std::to_string(kMostFolderEncodings) + " of them can be: " + someNames(names)});
    }
    if (const auto& names = run.set.leftOut(); !names.empty()) {
        messages.push_back({dir, encodingsCount(names.size()) + " not checked: at most " +
                                     std::to_string(kMaxEncodings) + " can be: " + someNames(names)});
    }
    // A name the index cannot list is a mistake of the command line: an index written
    // without it would silently replace a good one.
    const auto add = [&](const std::string& name) {
        // Only the first failure is kept, and the names after it are not added: once unknownAsked
        // is set, the set may lack encodings that were asked for.
        if (run.unknownAsked) return;
        // Loading the folder may have left notes already; only a count that grows during add ties
        // a note to this name.
        const std::size_t notesBefore = run.set.notes().size();
        if (const Problem why = whyNotAdded(run.set.add(name))) {
            run.unknownAsked.why = why;
            run.unknownAsked.name = name;
            // A file found for the name but refused (too long, not a regular file) or
            // failing: that is why, not that the server knows no such encoding.
            if (run.set.notes().size() > notesBefore) {
                const LoadNote& note = run.set.notes().back();
                run.unknownAsked.detail = note.path + ": " + note.text;
            } else if (why.what == kNoSuchEncoding) {
                // Suggestions come from the set as it stands, including names added earlier in the
                // same run.
                run.unknownAsked.nearest = nearestNames(name, encodingNames(run.set));
            }
        }
    };
    for (const std::string& name : choice.added) add(name);
    // The names of -c are added as well, since the lookup below finds only what is in the set.
    for (const std::string& name : choice.only) add(name);
    // Copied after both loops, so that notes made while adding names are reported too.
    for (const LoadNote& note : run.set.notes()) messages.push_back({note.path, note.text});
    run.cannotLoad = run.set.cannotLoad();
    run.names = encodingNames(run.set);
    if (choice.only.empty()) {
        for (std::size_t i = 0; i < run.set.size(); ++i) run.listed.set(i);
    } else {
        for (const std::string& name : choice.only) {
            if (const auto i = run.set.find(name)) {
                run.listed.set(*i);
                // The fallback is the first name in the order of -c, not of the set: with -c B,A
                // it is B even where A has the lower bit.
                if (run.fallback < 0) run.fallback = static_cast<int>(*i);
            }
        }
    }
    if (!choice.unicode) {
        // Done last, so it clears the bit whichever branch set it. The encoding stays in the set
        // and the names, and no other bit changes its meaning.
        if (const auto i = run.set.find("iso10646-1")) run.listed.reset(*i);
    }
    return run;
}

}  // namespace t1xlfd
