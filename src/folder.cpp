#include "folder.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <new>
#include <thread>
#include <type_traits>

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

// Fonts are read by worker processes, forked once the folder is listed, and by this one.
// Processes, not threads: a worker maps each font (the kernel's copy of the bytes into a
// buffer costs more than reading them), and mapping and unmapping are cheap only in a
// process of one thread, where they neither wait for each other's locks nor stop the other
// processors to flush their address translations. What the workers find lands in one
// shared mapping, a fixed-size record per font; the encodings reach them the same way once
// this process has loaded them, which it does while they read.

// One font's outcome, written by whichever process read the font.
struct FontRecord {
    Problem problem;  // static text: valid in every process of the run
    XlfdName name;
    char fontName[kFieldSize];  // the header's /FontName, NUL-terminated
    font::EncodingMask covered;
};

// The start of the shared mapping; the done flags and the records follow it.
struct SharedRun {
    std::atomic<std::size_t> next;          // the next font to be claimed
    std::atomic<std::uint32_t> checkReady;  // a futex word: 1 once check is filled in
    font::CoverageCheck check;              // written once, before checkReady is set
};

static_assert(std::atomic<std::size_t>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free,
              "atomics in memory shared between processes must be lock-free");
static_assert(std::is_trivially_copyable_v<font::CoverageCheck> && std::is_trivially_copyable_v<FontRecord>);

constexpr std::size_t roundUp(std::size_t n) { return (n + 63) / 64 * 64; }

// The shared mapping of one run; anonymous, so nothing of it outlives the processes. Fresh
// pages are zero, which is where every count and flag starts: only the small header and the
// flags are touched here, each record is touched first by the process that reads its font.
class SharedMapping {
public:
    explicit SharedMapping(std::size_t fonts)
        : flagsAt_(roundUp(sizeof(SharedRun))),
          recordsAt_(flagsAt_ + roundUp(fonts * sizeof(std::atomic<std::uint32_t>))),
          size_(recordsAt_ + fonts * sizeof(FontRecord)) {
        void* at = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        base_ = at == MAP_FAILED ? nullptr : static_cast<unsigned char*>(at);
        if (base_ == nullptr) return;
        new (base_) SharedRun;  // default-initialised: the check is left untouched until it is filled in
        for (std::size_t i = 0; i < fonts; ++i) new (&done(i)) std::atomic<std::uint32_t>(0);
    }
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;
    ~SharedMapping() {
        if (base_ != nullptr) ::munmap(base_, size_);
    }
    bool ok() const { return base_ != nullptr; }
    // Maps the records' pages into this process ahead of reading them: at a fault a page
    // they cost more. Workers may be writing them meanwhile; this changes no byte.
    void prefaultRecords() const {
#ifdef MADV_POPULATE_WRITE
        if (size_ > recordsAt_) ::madvise(base_ + recordsAt_, size_ - recordsAt_, MADV_POPULATE_WRITE);
#endif
    }
    SharedRun& run() const { return *reinterpret_cast<SharedRun*>(base_); }
    // 1 once the font's record is written in full.
    std::atomic<std::uint32_t>& done(std::size_t i) const {
        return reinterpret_cast<std::atomic<std::uint32_t>*>(base_ + flagsAt_)[i];
    }
    FontRecord& record(std::size_t i) const { return reinterpret_cast<FontRecord*>(base_ + recordsAt_)[i]; }

private:
    std::size_t flagsAt_;
    std::size_t recordsAt_;
    std::size_t size_;
    unsigned char* base_;
};

// A futex word shared between processes: set once, waited for.
void setAndWake(std::atomic<std::uint32_t>& word) {
    word.store(1, std::memory_order_release);
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void waitUntilSet(const std::atomic<std::uint32_t>& word) {
    while (word.load(std::memory_order_acquire) == 0) {
        ::syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word), FUTEX_WAIT, 0, nullptr, nullptr, 0);
    }
}

// A font read before the encodings were there: what its check needs.
struct HeldFont {
    std::size_t index;     // in the listing
    std::size_t names[2];  // its glyph names: [begin, end) in Scratch::heldNames
    bool ownEncodingVector;
};

// What the fonts read so far covered, by their list of glyph names: the fonts of a folder
// mostly list the same glyph names as others of their family (320 fonts of Debian's
// packages have 47 lists among them), and what a font covers follows from that list and
// whether it has an encoding vector of its own.
struct KnownGlyphList {
    std::string names;              // as in Scratch::names
    font::EncodingMask covered[2];  // [has an own encoding vector]
};
inline constexpr std::size_t kKnownGlyphLists = 32;

// What a reader keeps from font to font, so that reading a font allocates nothing once the
// largest font has been read.
struct Scratch {
    std::vector<unsigned char> bytes;            // the font, where it is read rather than mapped
    std::string names;                           // the font's glyph names, each its length byte, then the name
    const font::CoverageCheck* check = nullptr;  // null: the fonts wait in held
    std::vector<KnownGlyphList> known;           // up to kKnownGlyphLists, replaced in turn
    std::size_t nextReplaced = 0;
    font::CodePointSet codePoints;
    font::GlyphNameSet glyphNames;
    std::string heldNames;
    std::vector<HeldFont> held;
};

// Glyph names are only gathered while a font is read; they are looked at once it is read.
void gatherGlyph(void* context, std::string_view name) {
    static_assert(font::kMaxGlyphName <= 255, "a glyph name's length fits in its length byte");
    std::string& names = static_cast<Scratch*>(context)->names;
    names.push_back(static_cast<char>(name.size()));
    names.append(name);
}

// What the font whose glyph names are scratch.names covers: known from an earlier font with
// the same list, else found glyph by glyph.
font::EncodingMask coveredByGlyphs(Scratch& scratch, bool ownEncodingVector) {
    for (const KnownGlyphList& known : scratch.known) {
        if (known.names == scratch.names) return known.covered[ownEncodingVector];
    }
    scratch.codePoints.reset();
    scratch.glyphNames.reset();
    bool anyUnicode = false;
    const std::string_view names(scratch.names);
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t length = static_cast<unsigned char>(names[at]);
        const std::string_view name = names.substr(at + 1, length);
        const font::GlyphNameFacts facts = font::readGlyphName(name);
        anyUnicode |= facts.codePoints.first != 0;
        for (const char32_t codePoint : {facts.codePoints.first, facts.codePoints.second}) {
            if (codePoint != 0 && codePoint < font::kCodePointLimit) scratch.codePoints.set(codePoint);
        }
        scratch.check->markGlyphName(name, facts.slot, scratch.glyphNames);
        at += 1 + length;
    }
    if (scratch.known.size() < kKnownGlyphLists) scratch.known.emplace_back();
    KnownGlyphList& learnt = scratch.known[scratch.nextReplaced];
    scratch.nextReplaced = (scratch.nextReplaced + 1) % kKnownGlyphLists;
    learnt.names = scratch.names;
    for (const bool own : {false, true})
        learnt.covered[own] = scratch.check->covered(scratch.codePoints, scratch.glyphNames, {anyUnicode, own});
    return learnt.covered[ownEncodingVector];
}

// Names and checks the font whose whole file is bytes, into its record; when the encodings
// are not there yet, the check waits in scratch.held and the record is not done yet.
void readFont(std::span<const unsigned char> bytes, std::size_t index, Scratch& scratch, FontRecord& record) {
    if ((record.problem = nameFontFile(bytes, record.name))) return;
    scratch.names.clear();
    const font::FontVisitor visitor{&scratch, gatherGlyph, nullptr};
    font::FontProgram program{};
    if ((record.problem = font::readFontProgram(bytes, visitor, program))) return;
    const std::string_view fontName = fontNameOf(program.cleartext);
    std::memcpy(record.fontName, fontName.data(), fontName.size());
    record.fontName[fontName.size()] = '\0';
    const bool ownEncodingVector = program.encoding == font::EncodingKind::Own;
    if (scratch.check != nullptr) {
        record.covered = coveredByGlyphs(scratch, ownEncodingVector);
        return;
    }
    const std::size_t from = scratch.heldNames.size();
    scratch.heldNames.append(scratch.names);
    scratch.held.push_back({index, {from, scratch.heldNames.size()}, ownEncodingVector});
}

// Checks the fonts read before the encodings were there and marks their records done.
void checkHeldFonts(const font::CoverageCheck& check, Scratch& scratch, const SharedMapping& shared) {
    scratch.check = &check;
    for (const HeldFont& held : scratch.held) {
        scratch.names.assign(scratch.heldNames, held.names[0], held.names[1] - held.names[0]);
        shared.record(held.index).covered = coveredByGlyphs(scratch, held.ownEncodingVector);
        shared.done(held.index).store(1, std::memory_order_release);
    }
    scratch.held.clear();
    scratch.heldNames.clear();
}

// Reads one listed font into its record, mapped or read into scratch.bytes.
void readListedFont(int dirFd, const Listed& listed, std::size_t index, bool mapped, Scratch& scratch,
                    FontRecord& record) {
    if ((record.problem = unusableFileName(listed.name))) return;
    if (mapped) {
        MappedFont font;
        if (!(record.problem = mapFontFile(dirFd, listed.name.c_str(), listed.regular, font)))
            readFont(font.bytes(), index, scratch, record);
    } else {
        if (!(record.problem = readFontFile(dirFd, listed.name.c_str(), listed.regular, scratch.bytes)))
            readFont(scratch.bytes, index, scratch, record);
    }
}

// Claims and reads fonts until none is left; the encodings are taken up as soon as they are
// there. Returns with every font it claimed done, waiting for the encodings if need be.
// betweenFonts() is called before each font.
template <class BetweenFonts>
void readClaimedFonts(int dirFd, const std::vector<Listed>& fonts, const SharedMapping& shared, bool mapped,
                      BetweenFonts betweenFonts) {
    SharedRun& run = shared.run();
    Scratch scratch;
    for (std::size_t i; (i = run.next.fetch_add(1, std::memory_order_relaxed)) < fonts.size();) {
        betweenFonts();
        if (scratch.check == nullptr && run.checkReady.load(std::memory_order_acquire) != 0) {
            checkHeldFonts(run.check, scratch, shared);
        }
        FontRecord& record = *new (&shared.record(i)) FontRecord{};
        readListedFont(dirFd, fonts[i], i, mapped, scratch, record);
        if (record.problem || scratch.check != nullptr) shared.done(i).store(1, std::memory_order_release);
    }
    if (!scratch.held.empty()) {
        waitUntilSet(run.checkReady);
        checkHeldFonts(run.check, scratch, shared);
    }
}

// A worker that reads a font truncated under it dies of SIGBUS; quietly, without a core
// file: the fonts it left undone are read again by the parent.
constexpr int kWorkerFault = 70;

void endWorker(int) { ::_exit(kWorkerFault); }

// The workers of a run. Each holds the write end of a pipe until its last font is done, so
// the run learns that every worker has finished, or died, when the pipe reports its end:
// without waiting for the workers' exits, which take a while.
class Workers {
public:
    // Forks up to `count` workers reading into shared (fewer when the system has no more
    // processes to give).
    Workers(unsigned count, int dirFd, const std::vector<Listed>& fonts, const SharedMapping& shared) {
        int ends[2];
        if (count == 0 || ::pipe2(ends, O_CLOEXEC) != 0) return;
        finished_ = ends[0];
        const pid_t parent = ::getpid();
        for (unsigned w = 0; w < count; ++w) {
            const pid_t pid = ::fork();
            if (pid < 0) break;
            if (pid == 0) {
                ::close(ends[0]);
                // A worker ends with the run, also when the run is killed.
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent) ::_exit(kWorkerFault);
                std::signal(SIGBUS, endWorker);
                // Whatever happens, a worker never returns into its parent's code.
                try {
                    readClaimedFonts(dirFd, fonts, shared, true, [] {});
                } catch (...) {
                    ::_exit(kWorkerFault);
                }
                ::close(ends[1]);  // before the exit, which first tears down the memory
                ::_exit(0);
            }
            pids_.push_back(pid);
        }
        ::close(ends[1]);
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() {
        awaitFinish();
        for (const pid_t pid : pids_) {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }

    // Returns once every worker has finished or died.
    void awaitFinish() {
        if (finished_ < 0) return;
        for (char byte;;) {
            const ssize_t n = ::read(finished_, &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR)) break;
        }
        ::close(finished_);
        finished_ = -1;
    }

private:
    int finished_ = -1;
    std::vector<pid_t> pids_;
};

// Reads the fonts a worker left undone (it died), here, without mapping them.
void readUndoneFonts(int dirFd, const std::vector<Listed>& fonts, const SharedMapping& shared) {
    Scratch scratch;
    scratch.check = &shared.run().check;
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        if (shared.done(i).load(std::memory_order_acquire) != 0) continue;
        FontRecord& record = *new (&shared.record(i)) FontRecord{};
        readListedFont(dirFd, fonts[i], i, false, scratch, record);
        shared.done(i).store(1, std::memory_order_relaxed);
    }
}

// The records turned, in listing order, into the entries and the messages of the index as
// they are done: the run's own process takes them between its fonts, so that little of
// this is left once the last font is read.
class NamedFontsInOrder {
public:
    NamedFontsInOrder(const std::string& dir, const std::vector<Listed>& fonts, const SharedMapping& shared,
                      const RunEncodings& encodings, std::vector<Message>& messages)
        : dir_(dir),
          fonts_(fonts),
          shared_(shared),
          encodings_(encodings),
          messages_(messages),
          entries_(encodings.names.size()) {}

    // Takes every record done from the last one taken on.
    void takeDone() {
        while (next_ < fonts_.size() && shared_.done(next_).load(std::memory_order_acquire) != 0) take(next_++);
    }
    // Takes the rest, every record must be done, and makes the entries.
    IndexEntries takeAll() {
        while (next_ < fonts_.size()) take(next_++);
        entries_.finish(encodings_.names, dir_, messages_);
        return std::move(entries_);
    }

private:
    void take(std::size_t i) {
        const FontRecord& record = shared_.record(i);
        const std::string& file = fonts_[i].name;
        if (record.problem) {
            messages_.push_back({joinPath(dir_, file), describe(record.problem)});
            return;
        }
        font::EncodingMask listed = record.covered & encodings_.listed;
        if (listed.none() && encodings_.fallback >= 0) {
            listed.set(static_cast<std::size_t>(encodings_.fallback));
            messages_.push_back(
                {joinPath(dir_, file), "covers none of the encodings asked for; listed under " +
                                           encodings_.names[static_cast<std::size_t>(encodings_.fallback)] +
                                           " all the same, where some codes show no glyph"});
        }
        if (listed.none()) {
            messages_.push_back({joinPath(dir_, file), "covers none of the encodings the index lists"});
            return;
        }
        NamedFont font{file, KeptName(record.name), record.fontName, {}};
        for (std::size_t e = 0; e < encodings_.names.size(); ++e) {
            if (listed.test(e)) font.encodings.push_back(static_cast<std::uint16_t>(e));
        }
        entries_.add(std::move(font));
    }

    const std::string& dir_;
    const std::vector<Listed>& fonts_;
    const SharedMapping& shared_;
    const RunEncodings& encodings_;
    std::vector<Message>& messages_;
    IndexEntries entries_;
    std::size_t next_ = 0;
};

}  // namespace

unsigned readerCount(unsigned asked, std::size_t fonts) {
    const unsigned readers = asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency());
    // A reader is worth its start for 16 fonts or more; this process is always one.
    return static_cast<unsigned>(std::clamp<std::size_t>((fonts + 15) / 16, 1, readers));
}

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
    Listing listing;
    if ((index.unreadable = listFolder(dirFd, options, listing))) {
        ::close(dirFd);
        return index;
    }
    const SharedMapping shared(listing.fonts.size());
    if (!shared.ok()) {
        index.unreadable = failure("cannot read the folder: no memory for its fonts", errno);
        ::close(dirFd);
        return index;
    }
    // The workers start reading; loading the encodings takes a few milliseconds meanwhile.
    Workers workers(readerCount(options.readers, listing.fonts.size()) - 1, dirFd, listing.fonts, shared);
    shared.prefaultRecords();
    const RunEncodings encodings = loadEncodings(dir, options, index.messages);
    encodings.set.check().copyInto(shared.run().check);
    setAndWake(shared.run().checkReady);
    if (listing.t1Files > 0) {
        index.messages.insert(
            index.messages.begin(),
            {dir, std::to_string(listing.t1Files) + (listing.t1Files == 1 ? " .t1 file is" : " .t1 files are") +
                      " not listed: the X server loads Type 1 fonts only as .pfa or .pfb"});
    }
    NamedFontsInOrder named(dir, listing.fonts, shared, encodings, index.messages);
    readClaimedFonts(dirFd, listing.fonts, shared, false, [&] { named.takeDone(); });
    workers.awaitFinish();
    readUndoneFonts(dirFd, listing.fonts, shared);
    ::close(dirFd);
    index.entries = named.takeAll();
    return index;
}

}  // namespace t1xlfd
