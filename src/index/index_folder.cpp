#include "index_folder.hpp"

#include <algorithm>
#include <cerrno>
#include <new>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "ascii.hpp"
#include "file_names.hpp"
#include "font_check.hpp"
#include "listing.hpp"
#include "old_index.hpp"
#include "output.hpp"
#include "parallel.hpp"
#include "phase_timer.hpp"
#include "processors.hpp"
#include "standard_names.hpp"

namespace t1xlfd {
namespace {

// The fonts of a folder read by several processes; the encodings' check is published to
// the workers once this process has loaded the encodings, which it does while they read.
using FontRun = parallel::Run<FontRecord, CoverageCheck>;

void finishHeldFonts(FontChecker& checker, const CoverageCheck& check, const FontRun& run) {
    checker.finishHeld(check, [&](std::size_t i, const EncodingMask& covered) {
        run.record(i).covered = covered;
        run.markDone(i);
    });
}

// Claims and reads fonts until none is left; betweenFonts() is called before each. A
// worker leaves the fonts it cannot read to this process, which reads them again and so
// reports them alike at every number of workers, whatever a worker met.
template <class BetweenFonts>
void readClaimedFonts(int dirFd, const Listing& listing, FontRun& run, bool asWorker, BetweenFonts betweenFonts) {
    FontChecker checker;
    while (const auto i = run.claim()) {
        betweenFonts();
        if (!checker.hasCheck()) {
            if (const CoverageCheck* check = run.ifPublished()) finishHeldFonts(checker, *check, run);
        }
        FontRecord& record = *new (&run.record(*i)) FontRecord{};
        const ListedFile& file = listing.fonts[*i];
        const FontOutcome outcome =
            asWorker ? checker.mapFile(dirFd, file, *i, record) : checker.readFile(dirFd, file, *i, record);
        if (outcome == FontOutcome::Checked || (outcome == FontOutcome::Failed && !asWorker)) run.markDone(*i);
    }
    if (checker.holdsFonts()) {
        if (const CoverageCheck* check = run.awaitPublished()) finishHeldFonts(checker, *check, run);
    }
}

// Reads, here, the fonts that no worker finished.
void readUndoneFonts(int dirFd, const Listing& listing, const FontRun& run, const CoverageCheck& check) {
    FontChecker checker;
    checker.useCheck(check);
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (run.isDone(i)) continue;
        FontRecord& record = *new (&run.record(i)) FontRecord{};
        checker.readFile(dirFd, listing.fonts[i], i, record);
        run.markDone(i);
    }
}

// The registry and encoding of a name, its last two fields ("iso8859-1").
std::string_view encodingOfName(std::string_view name) {
    const std::size_t last = name.rfind('-');
    if (last == std::string_view::npos || last == 0) return name;
    const std::size_t before = name.rfind('-', last - 1);
    return before == std::string_view::npos ? name : name.substr(before + 1);
}

// "FILE NAME" for a name of a file whatever its registry-encoding, letter case ignored as
// the X server ignores it.
std::string madeNameKey(std::string_view file, std::string_view name) {
    std::string key(file);
    key += ' ';
    for (const char c : name.substr(0, name.size() - encodingOfName(name).size())) key += asciiLower(c);
    return key;
}

// The records turned, in listing order, into the entries and the messages of the index as
// they are done: this process takes them between its fonts, so that little of this is left
// once the last font is read. The listing is only read here: its pages stay shared with
// the workers rather than copied for this process.
class NamedFontsInOrder {
public:
    NamedFontsInOrder(const std::string& dir, const Listing& listing, FontRun& run, const RunEncodings& encodings,
                      const IndexOptions& options, std::vector<Message>& messages)
        : dir_(dir),
          listing_(listing),
          run_(run),
          encodings_(encodings),
          options_(options),
          messages_(messages),
          entries_(encodings.names.size(), listing.fonts.size(), rankRules(options)) {}

    // Takes every record done from the last one taken on.
    void takeDone() {
        while (next_ < run_.size() && run_.isDone(next_)) take(next_++);
        run_.releaseRecordsBefore(next_);
    }
    // Takes the rest: every record must be done.
    void takeRest() {
        while (next_ < run_.size()) {
            take(next_++);
            run_.releaseRecordsBefore(next_);
        }
    }
    // Makes the entries of the records taken, their names decided among all of them.
    IndexEntries finish() {
        tellFallBacks();
        entries_.finish(encodings_.names);
        return std::move(entries_);
    }
    // The names noteNamesLeftOut saw, as madeNameKey gives them.
    std::unordered_set<std::string> takeNamesLeftOut() { return std::move(namesLeftOut_); }

private:
    // A font listed under the first encoding of -c although it covers none of them is told
    // by its own line; where there are several (all 68 of cm-super's under -c iso8859-1),
    // one line tells how many, in the place of the first, and --explain names them.
    void noteFallBack(std::string_view file, std::string note) {
        if (fallBacks_++ == 0) {
            firstFallBackAt_ = messages_.size();
            messages_.push_back({joinPath(dir_, file), std::move(note)});
        }
    }
    void tellFallBacks() {
        if (fallBacks_ < 2) return;
        const std::string fallback = encodings_.names[static_cast<std::size_t>(encodings_.fallback)];
        messages_[firstFallBackAt_] = {dir_, std::to_string(fallBacks_) +
                                                 " fonts cover none of the encodings asked for; listed under " +
                                                 fallback +
                                                 " all the same, where some codes show no glyph "
                                                 "(t1xlfd-scale --explain names them)"};
    }

    void take(std::size_t i) {
        const FontRecord& record = run_.record(i);
        const std::string_view file = listing_.fonts[i].name;
        if (record.problem) {
            messages_.push_back({joinPath(dir_, file), describe(record.problem)});
            return;
        }
        ListedUnder under = listedUnder(encodings_, record.covered);
        if (under.fellBack) {
            noteFallBack(file, std::move(under.note));
        } else if (!under.note.empty()) {
            messages_.push_back({joinPath(dir_, file), std::move(under.note)});
        }
        if (under.encodings.empty()) return;
        entries_.add(file, std::string_view(record.name.text, record.name.length), record.name.addStyleAt,
                     record.name.fullName, record.fontName, under.encodings, extraNamesOf(record, options_, false));
        if (options_.headerNamesOnly) noteNamesLeftOut(file, record);
    }

    // With header names alone, the names the font would have beside them are names this
    // program made, not names a user gave: an old index written without the option lists
    // them, and they are not kept from it.
    void noteNamesLeftOut(std::string_view file, const FontRecord& record) {
        IndexOptions withNames = options_;
        withNames.headerNamesOnly = false;
        for (const ExtraName& name : extraNamesOf(record, withNames, false))
            namesLeftOut_.insert(madeNameKey(file, name.xlfd));
    }

    const std::string& dir_;
    const Listing& listing_;
    FontRun& run_;
    const RunEncodings& encodings_;
    const IndexOptions& options_;
    std::vector<Message>& messages_;
    IndexEntries entries_;
    std::size_t next_ = 0;
    std::size_t fallBacks_ = 0;
    std::size_t firstFallBackAt_ = 0;
    std::unordered_set<std::string> namesLeftOut_;  // madeNameKey of each
};

// FreeType reads a Type 1 font in either form whatever its name, so a .t1 file needs only
// the name the server asks for.
std::string t1FilesNote(int count) {
    return std::to_string(count) + (count == 1 ? " .t1 file is" : " .t1 files are") +
           " not listed: the X server loads Type 1 fonts only as .pfa or .pfb; rename " + (count == 1 ? "it" : "them") +
           " to .pfb and run t1xlfd-scale again";
}

std::string countOf(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + (n == 1 ? one : many);
}

// Whether a file name holds white space as the X server reads an index: such a file can
// have no entry (My Font.ttf).
bool holdsWhiteSpace(std::string_view name) { return name.find_first_of(" \t\n\v\f\r") != std::string_view::npos; }

// The old index's entries for the fonts of other formats in the folder are kept as they
// stand: this index does not make them, and replacing it would drop them from the server.
// Fonts of other formats without an entry are named once per kind, with what to do: an
// index made by mkfontscale first keeps their entries through every later run.
// mkfontdir lists bitmap fonts in fonts.dir by itself.
std::vector<Message> otherFontsNotes(const std::string& dir, const std::vector<OtherFont>& others,
                                     const std::vector<std::string>& kept) {
    std::vector<bool> hasEntry(others.size(), false);
    for (const std::string& line : kept) {
        const std::string_view file = fileOfEntry(line);
        const auto at = std::lower_bound(others.begin(), others.end(), OtherFont{file, FontFormat::Other});
        if (at != others.end() && at->name == file) hasEntry[static_cast<std::size_t>(at - others.begin())] = true;
    }
    std::size_t keptFonts = 0, outline = 0, spaced = 0, bitmap = 0;
    for (std::size_t i = 0; i < others.size(); ++i) {
        if (hasEntry[i]) {
            ++keptFonts;
        } else if (others[i].format != FontFormat::Outline) {
            ++bitmap;
        } else {
            ++(holdsWhiteSpace(others[i].name) ? spaced : outline);
        }
    }
    std::vector<Message> notes;
    if (keptFonts > 0) {
        notes.push_back({dir, "kept " + countOf(kept.size(), " entry", " entries") + " of " +
                                  countOf(keptFonts, " font", " fonts") +
                                  " of other formats from the old index, as they stand"});
    }
    if (outline > 0) {
        notes.push_back({dir, countOf(outline, " TrueType or OpenType font is", " TrueType or OpenType fonts are") +
                                  " not indexed: this index lists Type 1 fonts only; run mkfontscale first, then "
                                  "t1xlfd-scale, which keeps their entries"});
    }
    if (spaced > 0) {
        notes.push_back(
            {dir, countOf(spaced, " TrueType or OpenType font is", " TrueType or OpenType fonts are") +
                      " not indexed: no index can list a file name that holds white space (the X server "
                      "reads a name up to it, and mkfontscale skips such files); rename " +
                      (spaced == 1 ? "it" : "them") +
                      " to a name without white space, then run mkfontscale, then t1xlfd-scale, which keeps " +
                      (spaced == 1 ? "its" : "their") + " entries"});
    }
    if (bitmap > 0) {
        notes.push_back(
            {dir, countOf(bitmap, " bitmap font (PCF, BDF, SNF) is", " bitmap fonts (PCF, BDF, SNF) are") +
                      " not indexed: this index lists Type 1 fonts only; mkfontdir lists them in fonts.dir"});
    }
    return notes;
}

// A folder without Type 1 fonts gets an index of none, which is what was asked; but the
// fonts are often a folder further down (/usr/share/fonts/type1/urw-base35), and the index
// of this one serves none of them.
std::string noFontsNote(const std::vector<std::string>& subfolders) {
    std::string note = "no Type 1 fonts (.pfa, .pfb) to index in this folder: the index lists none";
    if (subfolders.empty()) return note;
    constexpr std::size_t kNamed = 8;
    note += "; its subfolder" + std::string(subfolders.size() == 1 ? " " : "s ");
    for (std::size_t i = 0; i < subfolders.size() && i < kNamed; ++i) note += (i > 0 ? ", " : "") + subfolders[i];
    if (subfolders.size() > kNamed) note += " and " + std::to_string(subfolders.size() - kNamed) + " more";
    return note + (subfolders.size() == 1 ? " holds" : " hold") +
           " fonts: index those (an index lists the fonts of its own folder only)";
}

// -x may leave out every font of a folder: the index then lists none by the command line's
// doing, not for want of fonts.
std::string excludedFontsNote(int count) {
    return "no Type 1 fonts to index: -x left out " +
           (count == 1 ? std::string("the one") : "all " + std::to_string(count)) +
           " of this folder (.pfa, .pfb); the index lists none";
}

// The folder's file names of fonts of other formats and of Type 1 fonts, sorted bytewise.
std::vector<std::string_view> namesOf(const std::vector<OtherFont>& others) {
    std::vector<std::string_view> names;
    names.reserve(others.size());
    for (const OtherFont& font : others) names.push_back(font.name);
    return names;
}

std::vector<std::string_view> namesOf(const std::vector<ListedFile>& fonts) {
    std::vector<std::string_view> names;
    names.reserve(fonts.size());
    for (const ListedFile& font : fonts) names.push_back(font.name);
    return names;
}

// A name as the X server compares names: it lower-cases them as ISO 8859-1 text.
std::string loweredName(std::string_view name) {
    std::string lowered(name);
    for (char& c : lowered) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7))
            c = static_cast<char>(byte + 0x20);
    }
    return lowered;
}

// What the new index lists: its files, and its names as the server compares them.
struct ListedNames {
    std::unordered_set<std::string> files;
    std::unordered_set<std::string> names;
};

ListedNames listedNamesOf(const IndexEntries& entries) {
    ListedNames listed;
    bool countLine = true;
    entries.forEachPiece([&](std::string_view piece) {
        for (std::size_t at = 0; at < piece.size();) {
            const std::size_t next = piece.find('\n', at) + 1;  // pieces hold whole lines
            const std::string_view line = piece.substr(at, next - at - 1);
            at = next;
            if (std::exchange(countLine, false)) continue;
            const ParsedLine parsed = parseIndexLine(line);
            listed.files.emplace(parsed.file);
            listed.names.insert(loweredName(parsed.name));
        }
        return true;
    });
    return listed;
}

// Whether the lines of source are, as they stand, lines of the new index in the same
// order: so they are where the old index is this program's own earlier output, and one
// pass through the text tells so.
bool linesInOrderIn(const IndexEntries& entries, const NameSource& source) {
    auto wanted = source.lines.begin();
    if (wanted == source.lines.end()) return true;
    entries.forEachPiece([&](std::string_view piece) {
        for (std::size_t at = 0; at < piece.size();) {
            const std::size_t next = piece.find('\n', at) + 1;  // pieces hold whole lines
            if (piece.substr(at, next - at - 1) == *wanted && ++wanted == source.lines.end()) return false;
            at = next;
        }
        return true;
    });
    return wanted == source.lines.end();
}

// Whether a line of sources is not, as it stands, a line of the new index. Mostly none is:
// the old index was written by this program, and this tells so without a set of all names.
bool anyLineNotIn(const IndexEntries& entries, const std::vector<NameSource>& sources) {
    if (std::all_of(sources.begin(), sources.end(),
                    [&](const NameSource& source) { return linesInOrderIn(entries, source); }))
        return false;
    std::unordered_set<std::string_view> pending;
    for (const NameSource& source : sources) pending.insert(source.lines.begin(), source.lines.end());
    if (pending.empty()) return false;
    entries.forEachPiece([&](std::string_view piece) {
        for (std::size_t at = 0; at < piece.size() && !pending.empty();) {
            const std::size_t next = piece.find('\n', at) + 1;  // pieces hold whole lines
            pending.erase(piece.substr(at, next - at - 1));
            at = next;
        }
        return !pending.empty();
    });
    return !pending.empty();
}

// Whether the run was told not to list a name's encoding (-c, -u): an old name under it is
// not kept, so that -c iso8859-1 keeps no old name under another encoding.
bool leftOutByChoice(std::string_view name, const EncodingChoice& choice) {
    const std::string_view encoding = encodingOfName(name);
    if (!choice.unicode && equalsIgnoringCase(encoding, "iso10646-1")) return true;
    return !choice.only.empty() && std::none_of(choice.only.begin(), choice.only.end(), [&](const std::string& listed) {
        return equalsIgnoringCase(encoding, listed);
    });
}

// Appends to kept the names of sources that the new index lacks, for fonts it still lists,
// each name once (as the server compares names: a name it lists, or one kept before, is
// not kept again), not under an encoding the run was told to leave out, and none of the
// names this program makes that the run left out (madeNames, by madeNameKey); says for each
// source how many it kept.
//
// A kept entry of a font of another format may have a name the new index gives a Type 1
// font (C059-Bold.otf beside C059-Bold.pfb): both are listed, and mkfontdir keeps the first,
// the Type 1 font's. A line says so, naming the first such file.
void keepOldNames(const std::string& dir, const IndexEntries& entries, const std::vector<NameSource>& sources,
                  const EncodingChoice& choice, const std::unordered_set<std::string>& madeNames,
                  std::vector<std::string>& kept, std::vector<Message>& messages) {
    if (kept.empty() && !anyLineNotIn(entries, sources)) return;
    ListedNames listed = listedNamesOf(entries);
    std::size_t shared = 0;
    std::unordered_set<std::string_view> sharedFonts;
    std::string_view firstShared;
    for (const std::string& line : kept) {
        const ParsedLine parsed = parseIndexLine(line);
        if (!listed.names.contains(loweredName(parsed.name))) continue;
        ++shared;
        if (sharedFonts.insert(fileOfEntry(parsed.file)).second && sharedFonts.size() == 1)
            firstShared = fileOfEntry(parsed.file);
    }
    if (shared > 0) {
        messages.push_back({dir, countOf(shared, " kept entry", " kept entries") + " of " +
                                     countOf(sharedFonts.size(), " font", " fonts") + " of other formats (" +
                                     std::string(firstShared) + (sharedFonts.size() > 1 ? ", ..." : "") + ") " +
                                     (shared == 1 ? "has a name" : "have names") +
                                     " the new index gives Type 1 fonts: mkfontdir keeps the Type 1 fonts' entries "
                                     "of those names in fonts.dir"});
    }
    for (const NameSource& source : sources) {
        std::unordered_set<std::string_view> fonts;
        std::size_t names = 0;
        for (const std::string_view line : source.lines) {
            const ParsedLine parsed = parseIndexLine(line);
            if (!listed.files.contains(std::string(parsed.file))) continue;  // a font this run does not list
            if (leftOutByChoice(parsed.name, choice)) continue;
            if (!madeNames.empty() && madeNames.contains(madeNameKey(parsed.file, parsed.name))) continue;
            if (!listed.names.insert(loweredName(parsed.name)).second) continue;
            kept.emplace_back(line);
            ++names;
            fonts.insert(parsed.file);
        }
        if (names == 0) continue;
        messages.push_back({source.path, "kept " + countOf(names, " name", " names") + " of " +
                                             countOf(fonts.size(), " Type 1 font", " Type 1 fonts") +
                                             " that the new index does not give them, as they stand"});
    }
}

}  // namespace

std::vector<ExtraName> extraNamesOf(const FontRecord& record, const IndexOptions& options, bool withReasons) {
    std::vector<ExtraName> names;
    if (options.headerNamesOnly) return names;
    if (differsFromHeader(record.usual, record.name))
        names.push_back({std::string(record.usual.xlfd()), record.usual.addStyleAt,
                         withReasons ? "usual name: " + describeUsualName(record.usual, record.name) : std::string()});
    if (record.standardFace >= 0) {
        const StandardFace& face = standardFaces()[static_cast<std::size_t>(record.standardFace)];
        const WidthDistance distance{true, record.standardWidthSum, record.standardWidthMax};
        ExtraName& name = names.emplace_back(standardName(face, std::string_view(record.name.text, record.name.length),
                                                          record.name.addStyleAt, withReasons ? &distance : nullptr));
        name.nearness = {record.standardWidthSum, record.standardWidthMax};
    }
    return names;
}

RankRules rankRules(const IndexOptions& options) {
    return options.headerNamesOnly ? RankRules::Header : RankRules::Usual;
}

RunEncodings loadFolderEncodings(const std::string& dir, const IndexOptions& options, std::vector<Message>& messages,
                                 FolderProblems& problems) {
    RunEncodings encodings = loadEncodings(dir, options.encodings, options.readers, messages);
    if (encodings.unknownAsked) {
        problems.unknownEncoding = encodings.unknownAsked;
        return encodings;
    }
    if (encodings.cannotLoad) {
        problems.unreadable = failure("not indexed: an encoding the X server would load could not be read");
        problems.unreadablePath = dir;
    }
    return encodings;
}

namespace {

OldEntries readOldIndexAndNotes(const std::string& dir, const ListedFolder& folder, const std::string& oldIndex,
                                std::vector<Message>& messages) {
    const std::vector<OtherFont> others = otherFontsAmong(folder.fd.get(), folder.listing.others);
    OldEntries old;
    if (!oldIndex.empty()) old = readOldEntries(oldIndex, namesOf(others), namesOf(folder.listing.fonts));
    std::vector<Message> notes = otherFontsNotes(dir, others, old.others);
    if (folder.listing.t1Files > 0) notes.insert(notes.begin(), {dir, t1FilesNote(folder.listing.t1Files)});
    // Fonts of any kind here have their own notes: this one is for a folder of none, but
    // for the fonts -x left out, which were asked to be.
    if (folder.listing.fonts.empty() && folder.listing.excludedFonts > 0) {
        notes.push_back({dir, excludedFontsNote(folder.listing.excludedFonts)});
    } else if (folder.listing.fonts.empty() && notes.empty()) {
        notes.push_back({dir, noFontsNote(subfoldersWithFonts(folder.fd.get()))});
    }
    for (std::size_t i = 0; i < old.notes.size(); ++i)
        notes.insert(notes.begin() + static_cast<std::ptrdiff_t>(i), {oldIndex, std::move(old.notes[i])});
    messages.insert(messages.begin(), notes.begin(), notes.end());
    return old;
}

// The names a fragment given to keep holds for the folder's Type 1 fonts; a fragment that
// cannot be read is a problem of the run.
Problem readFragments(const std::vector<std::string>& fragments, const ListedFolder& folder,
                      std::vector<NameSource>& sources, std::vector<Message>& messages, std::string& failedPath) {
    const std::vector<std::string_view> fonts = namesOf(folder.listing.fonts);
    for (const std::string& path : fragments) {
        OldEntries read = readOldEntries(path, {}, fonts, OldIndexUse::Fragment);
        if (read.unreadable) {
            failedPath = path;
            return read.unreadable;
        }
        for (std::string& note : read.notes) messages.push_back({path, std::move(note)});
        sources.push_back({path, std::move(read.type1)});
    }
    return {};
}

}  // namespace

FolderStart startFolder(const std::string& dir, const ListedFolder& folder, const IndexOptions& options,
                        FolderProblems& problems, const std::function<bool(FolderStart& start)>& beforeEncodings) {
    FolderStart start;
    start.old = readOldIndexAndNotes(dir, folder, options.oldIndex, start.messages);
    if (!beforeEncodings(start)) return start;
    std::vector<Message> encodingNotes;
    start.encodings.emplace(loadFolderEncodings(dir, options, encodingNotes, problems));
    if (problems.unknownEncoding || problems.unreadable) {
        start.messages = std::move(encodingNotes);
        return start;
    }
    start.messages.insert(start.messages.end(), encodingNotes.begin(), encodingNotes.end());
    return start;
}

FolderIndex indexFolder(const std::string& dir, const IndexOptions& options) {
    FolderIndex index;
    PhaseTimer& timer = index.phases;
    ListedFolder folder;
    if ((index.unreadable = openAndList(dir, options.excludedSuffixes, folder))) {
        index.unreadablePath = dir;
        return index;
    }
    timer.note("listed and sorted");
    Listing& listing = folder.listing;
    std::vector<NameSource> nameSources;
    std::optional<FontRun> fontRun;
    // The old index is read before anything else holds descriptors (the workers, the
    // encodings): a run that may not replace it ends here, one that has room to read it has
    // room for the rest.
    FolderStart start = startFolder(dir, folder, options, index, [&](FolderStart& started) {
        if (started.old.unreadable) {
            index.unreadable = started.old.unreadable;
            index.unreadablePath = options.oldIndex;
            return false;
        }
        nameSources.push_back({options.oldIndex, std::move(started.old.type1)});
        if ((index.unreadable =
                 readFragments(options.keepNamesOf, folder, nameSources, started.messages, index.unreadablePath)))
            return false;
        index.kept = std::move(started.old.others);
        timer.note("the old index read, other fonts counted");
        // The workers read while the encodings load; should this return early, the run tells
        // them that no check will come.
        fontRun.emplace(listing.fonts.size());
        fontRun->startWorkers(readerCount(options.readers, listing.fonts.size()) - 1, [&](FontRun& shared) {
            readClaimedFonts(folder.fd.get(), listing, shared, true, [] {});
        });
        timer.note("the run's memory made, the workers forked");
        return true;
    });
    if (!start.encodings) return index;
    timer.note("the encodings loaded");
    index.messages = std::move(start.messages);
    if (index.unknownEncoding || index.unreadable) return index;
    FontRun& run = *fontRun;
    const RunEncodings& encodings = *start.encodings;
    run.publish(encodings.set.check(), [&](CoverageCheck& check) { encodings.set.check().copyInto(check); });
    timer.note("the check published");
    NamedFontsInOrder named(dir, listing, run, encodings, options, index.messages);
    readClaimedFonts(folder.fd.get(), listing, run, false, [&] { named.takeDone(); });
    timer.note("the last font of this process read");
    run.awaitWorkers();
    timer.note("the workers done");
    readUndoneFonts(folder.fd.get(), listing, run, *run.ifPublished());
    timer.note("the fonts no worker finished read");
    named.takeRest();
    timer.note("the last records taken");
    index.entries = named.finish();
    timer.note("the entries made, their names decided");
    keepOldNames(dir, index.entries, nameSources, options.encodings, named.takeNamesLeftOut(), index.kept,
                 index.messages);
    timer.note("the old names kept");
    return index;
}

bool writeIndexTo(int fd, const FolderIndex& index) {
    const TextSink file = [fd](std::string_view text) { return writeAll(fd, text.data(), text.size()); };
    if (!index.entries.forEachPiece(file, index.kept.size())) return false;
    BatchedText kept(file);
    for (const std::string& line : index.kept) {
        if (!kept.put(line) || !kept.put("\n")) return false;
    }
    return kept.flush();
}

std::uint64_t indexSize(const FolderIndex& index) {
    std::uint64_t size = index.entries.textSize(index.kept.size());
    for (const std::string& line : index.kept) size += line.size() + 1;
    return size;
}

bool forEachIndexLine(const FolderIndex& index, const LineVisitor& line) {
    const bool entries = index.entries.forEachPiece(
        [&](std::string_view piece) {
            for (std::size_t at = 0; at < piece.size();) {
                const std::size_t next = piece.find('\n', at) + 1;  // pieces hold whole lines
                if (!line(piece.substr(at, next - at))) return false;
                at = next;
            }
            return true;
        },
        index.kept.size());
    if (!entries) return false;
    std::string withNewline;
    for (const std::string& kept : index.kept) {
        withNewline.assign(kept).append("\n");
        if (!line(withNewline)) return false;
    }
    return true;
}

}  // namespace t1xlfd
