#include "index_folder.hpp"

#include <algorithm>
#include <cerrno>
#include <new>

#include <fcntl.h>
#include <unistd.h>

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
using FontRun = parallel::Run<FontRecord, font::CoverageCheck>;

void finishHeldFonts(FontChecker& checker, const font::CoverageCheck& check, const FontRun& run) {
    checker.finishHeld(check, [&](std::size_t i, const font::EncodingMask& covered) {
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
            if (const font::CoverageCheck* check = run.ifPublished()) finishHeldFonts(checker, *check, run);
        }
        FontRecord& record = *new (&run.record(*i)) FontRecord{};
        const ListedFile& file = listing.fonts[*i];
        const FontOutcome outcome =
            asWorker ? checker.mapFile(dirFd, file, *i, record) : checker.readFile(dirFd, file, *i, record);
        if (outcome == FontOutcome::Checked || (outcome == FontOutcome::Failed && !asWorker)) run.markDone(*i);
    }
    if (checker.holdsFonts()) {
        if (const font::CoverageCheck* check = run.awaitPublished()) finishHeldFonts(checker, *check, run);
    }
}

// Reads, here, the fonts that no worker finished.
void readUndoneFonts(int dirFd, const Listing& listing, const FontRun& run, const font::CoverageCheck& check) {
    FontChecker checker;
    checker.useCheck(check);
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (run.isDone(i)) continue;
        FontRecord& record = *new (&run.record(i)) FontRecord{};
        checker.readFile(dirFd, listing.fonts[i], i, record);
        run.markDone(i);
    }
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
        entries_.finish(encodings_.names);
        return std::move(entries_);
    }

private:
    void take(std::size_t i) {
        const FontRecord& record = run_.record(i);
        const std::string_view file = listing_.fonts[i].name;
        if (record.problem) {
            messages_.push_back({joinPath(dir_, file), describe(record.problem)});
            return;
        }
        ListedUnder under = listedUnder(encodings_, record.covered);
        if (!under.note.empty()) messages_.push_back({joinPath(dir_, file), std::move(under.note)});
        if (under.encodings.empty()) return;
        entries_.add(file, std::string_view(record.name.text, record.name.length), record.name.addStyleAt,
                     record.name.fullName, record.fontName, under.encodings, extraNamesOf(record, options_, false));
    }

    const std::string& dir_;
    const Listing& listing_;
    FontRun& run_;
    const RunEncodings& encodings_;
    const IndexOptions& options_;
    std::vector<Message>& messages_;
    IndexEntries entries_;
    std::size_t next_ = 0;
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
    std::size_t keptFonts = 0, outline = 0, bitmap = 0;
    for (std::size_t i = 0; i < others.size(); ++i) {
        if (hasEntry[i]) {
            ++keptFonts;
        } else {
            ++(others[i].format == FontFormat::Outline ? outline : bitmap);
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

// The entries of the old index at path for the fonts of other formats.
std::vector<std::string> keptEntries(const std::string& path, const std::vector<OtherFont>& others) {
    if (path.empty() || others.empty()) return {};
    std::vector<std::string_view> names;
    names.reserve(others.size());
    for (const OtherFont& font : others) names.push_back(font.name);
    return entriesOf(path, names);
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
        names.push_back(standardName(face, std::string_view(record.name.text, record.name.length),
                                     record.name.addStyleAt, withReasons ? &distance : nullptr));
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
        problems.unknownEncodingName = encodings.unknownName;
        problems.unknownEncodingWhy = encodings.unknownWhy;
        problems.nearUnknownEncoding = encodings.nearUnknownName;
        return encodings;
    }
    if (encodings.cannotLoad) {
        problems.unreadable = failure("not indexed: an encoding the X server would load could not be read");
        problems.unreadablePath = dir;
    }
    return encodings;
}

std::vector<std::string> putFolderNotesFirst(const std::string& dir, const ListedFolder& folder,
                                             const std::string& oldIndex, std::vector<Message>& messages) {
    const std::vector<OtherFont> others = otherFontsAmong(folder.fd.get(), folder.listing.others);
    std::vector<std::string> kept = keptEntries(oldIndex, others);
    std::vector<Message> notes = otherFontsNotes(dir, others, kept);
    if (folder.listing.t1Files > 0) notes.insert(notes.begin(), {dir, t1FilesNote(folder.listing.t1Files)});
    // Fonts of any kind here have their own notes: this one is for a folder of none.
    if (folder.listing.fonts.empty() && notes.empty())
        notes.push_back({dir, noFontsNote(subfoldersWithFonts(folder.fd.get()))});
    messages.insert(messages.begin(), notes.begin(), notes.end());
    return kept;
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
    FontRun run(listing.fonts.size());
    // The workers read while the encodings load; should this return early, the run tells
    // them that no check will come.
    run.startWorkers(readerCount(options.readers, listing.fonts.size()) - 1,
                     [&](FontRun& shared) { readClaimedFonts(folder.fd.get(), listing, shared, true, [] {}); });
    timer.note("the run's memory made, the workers forked");
    const RunEncodings encodings = loadFolderEncodings(dir, options, index.messages, index);
    timer.note("the encodings loaded");
    if (index.unknownEncoding || index.unreadable) return index;
    run.publish(encodings.set.check(), [&](font::CoverageCheck& check) { encodings.set.check().copyInto(check); });
    index.kept = putFolderNotesFirst(dir, folder, options.oldIndex, index.messages);
    timer.note("the check published, other fonts counted");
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
    return index;
}

bool writeIndexTo(int fd, const FolderIndex& index) {
    if (!index.entries.writeTo(fd, index.kept.size())) return false;
    std::string lines;
    for (const std::string& line : index.kept) {
        lines.append(line).append("\n");
        if (lines.size() < (64u << 10)) continue;
        if (!writeAll(fd, lines.data(), lines.size())) return false;
        lines.clear();
    }
    return writeAll(fd, lines.data(), lines.size());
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
