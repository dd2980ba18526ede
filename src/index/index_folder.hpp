// The fonts.scale index of one folder: the folder is listed, every Type 1 font in it is read
// whole, named from its header and checked against the X server's encodings, and what could
// not be named is reported. No output is written here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batched_text.hpp"
#include "entries.hpp"
#include "messages.hpp"
#include "old_index.hpp"
#include "phase_timer.hpp"
#include "problem.hpp"
#include "run_encodings.hpp"

namespace t1xlfd {

struct IndexOptions {
    std::vector<std::string> excludedSuffixes;  // files ending so are not looked at (case ignored)
    EncodingChoice encodings;
    unsigned readers = 0;  // processes that read fonts; 0: one per available processor
    // The index the new one replaces, whose entries for the folder's fonts of other formats
    // are kept, and the names it gives the folder's Type 1 fonts that the new index does not;
    // "": none.
    std::string oldIndex;
    // Hand-made fragments (fonts.scale lines) whose names of the folder's Type 1 fonts are
    // kept the same way (--keep-names-of).
    std::vector<std::string> keepNamesOf;
    // Header names alone, without the extra names beside them (usual_name.hpp), the files of
    // a name ranked as the header rules always ranked them: the index as it was before it
    // had extra names, byte for byte.
    bool headerNamesOnly = false;
};

// Lines of an old index or fragment that name the folder's Type 1 fonts, and its path.
struct NameSource {
    std::string path;
    StoredLines lines;
};

// The extra names of a font beside its header name (entries.hpp, ExtraName), from its
// record (font_check.hpp): its usual name (usual_name.hpp) where that differs; other kinds
// of names a font answers to join this list. Why is told only where withReasons (for
// --explain). None where options ask for header names alone.
struct FontRecord;
std::vector<ExtraName> extraNamesOf(const FontRecord& record, const IndexOptions& options, bool withReasons);

// How the files of a name are ranked under options.
RankRules rankRules(const IndexOptions& options);

// Why a folder cannot be indexed (nor explained).
struct FolderProblems {
    // Why no index can be written for the folder: it cannot be listed, the run had not the
    // memory, or an encoding could not be loaded. unreadablePath names what failed.
    Problem unreadable;
    std::string unreadablePath;
    UnknownEncoding unknownEncoding;  // the command line's mistake, where it made one
};

struct FolderIndex : FolderProblems {
    IndexEntries entries;  // the fonts.scale: entries in file order (bytewise), then encoding order
    // The old index's entries for fonts of other formats, in its order; then the names of
    // Type 1 fonts kept from it and from the fragments, in their order.
    std::vector<std::string> kept;
    std::vector<Message> messages;  // files left out, warnings: in file order
    PhaseTimer phases;              // noted while the folder is read; the caller adds its own and prints them
};

// The same index whatever the number of readers, and whether any worker could start.
FolderIndex indexFolder(const std::string& dir, const IndexOptions& options);

struct ListedFolder;  // listing.hpp

// What a run over a folder has before it reads a font, the index's and --explain's alike.
struct FolderStart {
    // The old index's entries for the folder's fonts (oldIndex: "" for none): those of other
    // formats the new index keeps, those of Type 1 fonts it may keep names from; and why it
    // could not be read, where it could not (a run then says that alone).
    OldEntries old;
    std::optional<RunEncodings> encodings;  // loaded unless beforeEncodings stopped the start
    // What the run says of the folder as a whole, before all other messages: first what the
    // old index says (the lines the X server would not read); then how many .t1 files the
    // folder has, the fonts of other formats (kept or left out); or, for a folder of no
    // fonts, that -x left them all out, or that it has none, naming the subfolders that have
    // some. The encodings' notes (files refused) follow. Where no index can be made, the
    // encodings' notes alone.
    std::vector<Message> messages;
};

// The encodings of a folder's run: their notes (files refused) are added to messages; where
// no index can be made, problems says why. startFolder loads them; --list-encodings loads
// them alone.
RunEncodings loadFolderEncodings(const std::string& dir, const IndexOptions& options, std::vector<Message>& messages,
                                 FolderProblems& problems);

// The one way into a listed folder: its old index is read and its notes made, then
// beforeEncodings is called (the index starts its workers there, which read fonts while the
// encodings load; false: stop there), then the encodings are loaded. Where no index can be
// made, problems says why.
FolderStart startFolder(const std::string& dir, const ListedFolder& folder, const IndexOptions& options,
                        FolderProblems& problems, const std::function<bool(FolderStart& start)>& beforeEncodings);

// The whole index of a folder: the count line of all, the entries, then the kept ones.
bool writeIndexTo(int fd, const FolderIndex& index);  // false, with errno set, when a write fails
std::uint64_t indexSize(const FolderIndex& index);
bool forEachIndexLine(const FolderIndex& index, const LineVisitor& line);

}  // namespace t1xlfd
