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

// Fonts are read by worker processes, forked while the folder is listed, and by this one.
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

// The start of the shared mapping; the done flags, the records and the listing follow it.
struct SharedRun {
    std::atomic<std::size_t> next;          // the next font to be claimed
    std::atomic<std::uint32_t> checkReady;  // a futex word: 1 once check is filled in
    std::size_t fonts;
    font::CoverageCheck check;  // written once, before checkReady is set
};

// A listed font in the shared mapping: its name, NUL-terminated, in the name pool.
struct SharedName {
    std::size_t at;
    bool regular;  // the listing says so
};

static_assert(std::atomic<std::size_t>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free,
              "atomics in memory shared between processes must be lock-free");
static_assert(std::is_trivially_copyable_v<font::CoverageCheck> && std::is_trivially_copyable_v<FontRecord>);

constexpr std::size_t roundUp(std::size_t n) { return (n + 63) / 64 * 64; }

// Where the parts of the shared mapping of a run of `fonts` fonts lie.
struct SharedLayout {
    explicit SharedLayout(std::size_t fonts, std::size_t namePool = 0)
        : flagsAt(roundUp(sizeof(SharedRun))),
          recordsAt(flagsAt + roundUp(fonts * sizeof(std::atomic<std::uint32_t>))),
          namesAt(recordsAt + roundUp(fonts * sizeof(FontRecord))),
          poolAt(namesAt + roundUp(fonts * sizeof(SharedName))),
          size(poolAt + namePool) {}
    std::size_t flagsAt, recordsAt, namesAt, poolAt, size;
};

// The shared mapping of one run, in a memory file that the workers, started before the
// folder is listed, map once the listing is there; nothing of it outlives the processes.
// Fresh pages are zero, which is where every count and flag starts: the parent writes the
// header, the flags and the listing; each record is touched first by the process that reads
// its font.
class SharedMapping {
public:
    // The parent's: made for the listing. ok() tells whether it could be.
    SharedMapping(int fd, const std::vector<Listed>& fonts) : layout_(fonts.size(), namePoolSize(fonts)) {
        if (::ftruncate(fd, static_cast<off_t>(layout_.size)) != 0 || !map(fd)) return;
        SharedRun& header = *new (base_) SharedRun;  // the check is left untouched until it is filled in
        header.fonts = fonts.size();
        char* pool = reinterpret_cast<char*>(base_ + layout_.poolAt);
        std::size_t at = 0;
        for (std::size_t i = 0; i < fonts.size(); ++i) {
            new (&done(i)) std::atomic<std::uint32_t>(0);
            names()[i] = {at, fonts[i].regular};
            std::memcpy(pool + at, fonts[i].name.c_str(), fonts[i].name.size() + 1);
            at += fonts[i].name.size() + 1;
        }
    }
    // A worker's: the parent's mapping of `size` bytes.
    SharedMapping(int fd, std::size_t size) : layout_(0) {
        layout_.size = size;
        if (!map(fd)) return;
        layout_ = SharedLayout(run().fonts, 0);
        layout_.size = size;
    }
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;
    ~SharedMapping() {
        if (base_ != nullptr) ::munmap(base_, layout_.size);
    }
    bool ok() const { return base_ != nullptr; }
    std::size_t size() const { return layout_.size; }
    // Maps the records' pages into this process ahead of reading them: at a fault a page
    // they cost more. Workers may be writing them meanwhile; this changes no byte.
    void prefaultRecords() const {
#ifdef MADV_POPULATE_WRITE
        if (layout_.namesAt > layout_.recordsAt)
            ::madvise(base_ + layout_.recordsAt, layout_.namesAt - layout_.recordsAt, MADV_POPULATE_WRITE);
#endif
    }
    SharedRun& run() const { return *reinterpret_cast<SharedRun*>(base_); }
    std::size_t fonts() const { return run().fonts; }
    // 1 once the font's record is written in full.
    std::atomic<std::uint32_t>& done(std::size_t i) const {
        return reinterpret_cast<std::atomic<std::uint32_t>*>(base_ + layout_.flagsAt)[i];
    }
    FontRecord& record(std::size_t i) const { return reinterpret_cast<FontRecord*>(base_ + layout_.recordsAt)[i]; }
    const char* fileName(std::size_t i) const {
        return reinterpret_cast<const char*>(base_ + layout_.poolAt) + names()[i].at;
    }
    bool listedRegular(std::size_t i) const { return names()[i].regular; }

private:
    static std::size_t namePoolSize(const std::vector<Listed>& fonts) {
        std::size_t size = 0;
        for (const Listed& listed : fonts) size += listed.name.size() + 1;
        return size;
    }
    bool map(int fd) {
        void* at = ::mmap(nullptr, layout_.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        base_ = at == MAP_FAILED ? nullptr : static_cast<unsigned char*>(at);
        return base_ != nullptr;
    }
    SharedName* names() const { return reinterpret_cast<SharedName*>(base_ + layout_.namesAt); }

    SharedLayout layout_;
    unsigned char* base_ = nullptr;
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

// Reads listed font i into its record, mapped or read into scratch.bytes.
void readListedFont(int dirFd, const SharedMapping& shared, std::size_t i, bool mapped, Scratch& scratch,
                    FontRecord& record) {
    const char* name = shared.fileName(i);
    if ((record.problem = unusableFileName(name))) return;
    if (mapped) {
        MappedFont font;
        if (!(record.problem = mapFontFile(dirFd, name, shared.listedRegular(i), font)))
            readFont(font.bytes(), i, scratch, record);
    } else {
        if (!(record.problem = readFontFile(dirFd, name, shared.listedRegular(i), scratch.bytes)))
            readFont(scratch.bytes, i, scratch, record);
    }
}

// Claims and reads fonts until none is left; the encodings are taken up as soon as they are
// there. Returns with every font it claimed done, waiting for the encodings if need be.
// betweenFonts() is called before each font.
template <class BetweenFonts>
void readClaimedFonts(int dirFd, const SharedMapping& shared, bool mapped, BetweenFonts betweenFonts) {
    SharedRun& run = shared.run();
    Scratch scratch;
    for (std::size_t i; (i = run.next.fetch_add(1, std::memory_order_relaxed)) < shared.fonts();) {
        betweenFonts();
        if (scratch.check == nullptr && run.checkReady.load(std::memory_order_acquire) != 0) {
            checkHeldFonts(run.check, scratch, shared);
        }
        FontRecord& record = *new (&shared.record(i)) FontRecord{};
        readListedFont(dirFd, shared, i, mapped, scratch, record);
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

// A file descriptor closed with the object.
struct Descriptor {
    explicit Descriptor(int opened) : fd(opened) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    const int fd;
};

// How the workers learn of the listing: they are started before the folder is listed, so
// that starting them and listing the folder take the same time, not one after the other.
struct Launch {
    std::atomic<std::uint32_t> ready;  // a futex word: 1 once size and readers are there
    std::atomic<unsigned> started;     // workers started or being started
    std::size_t size;                  // of the shared mapping; 0: nothing to read
    unsigned readers;                  // processes worth starting for the listing, this one with them
};

// The workers of a run. The first is started at once and starts others while this process
// lists the folder; once the folder is listed, this process starts those still missing
// itself (a new process can be long in getting a processor). Each worker holds the write
// end of a pipe until its last font is done, so the run learns that every worker has
// finished, or died, when the pipe reports its end: without waiting for the workers'
// exits, which take a while.
class Workers {
public:
    // Starts the first of up to `most` workers that read what launch() hands them in the
    // memory file fd.
    Workers(unsigned most, int dirFd, int fd) : most_(most), dirFd_(dirFd), fd_(fd) {
        void* at = ::mmap(nullptr, sizeof(Launch), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) return;
        launch_ = new (at) Launch{};
        int ends[2];
        if (most == 0 || ::pipe2(ends, O_CLOEXEC) != 0) return;
        finished_ = ends[0];
        writeEnd_ = ends[1];
        if (claim()) startOne(&Workers::startOthers);
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() {
        launch(0, 0);  // in case it was not: the workers must not wait for ever
        awaitFinish();
        for (const pid_t pid : children_) reap(pid);
        if (launch_ != nullptr) ::munmap(launch_, sizeof(Launch));
    }

    // Hands the workers the shared mapping of `size` bytes (0: nothing to read), for which
    // `readers` readers are worth starting, and starts those of them still missing.
    void launch(std::size_t size, unsigned readers) {
        if (launch_ == nullptr || launch_->ready.load(std::memory_order_relaxed) != 0) return;
        launch_->size = size;
        launch_->readers = size == 0 ? 1 : readers;
        setAndWake(launch_->ready);
        while (claim()) startOne(nullptr);
        if (writeEnd_ >= 0) ::close(writeEnd_);
        writeEnd_ = -1;
    }

    // Returns once every worker has finished or died.
    void awaitFinish() {
        if (finished_ < 0) return;
        if (writeEnd_ >= 0) ::close(writeEnd_);
        writeEnd_ = -1;
        for (char byte;;) {
            const ssize_t n = ::read(finished_, &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR)) break;
        }
        ::close(finished_);
        finished_ = -1;
    }

private:
    static void reap(pid_t pid) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

    // Takes the start of one more worker, unless all are started or the listing, once it is
    // there, asks for no more readers.
    bool claim() const {
        unsigned started = launch_->started.load(std::memory_order_relaxed);
        do {
            if (started >= most_) return false;
            // Readers with the next worker: this process, those started, the next.
            if (launch_->ready.load(std::memory_order_acquire) != 0 && started + 2 > launch_->readers) return false;
        } while (!launch_->started.compare_exchange_weak(started, started + 1, std::memory_order_relaxed));
        return true;
    }

    // Forks one worker, which first calls then(), if any; false when the system refuses.
    bool startOne(void (Workers::*then)()) {
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) {
            children_.clear();  // the parent's, not this worker's
            if (then != nullptr) (this->*then)();
            work(parent);
        }
        children_.push_back(pid);
        return true;
    }

    // The first worker starts as many others as it can claim.
    void startOthers() {
        while (claim() && startOne(nullptr)) {
        }
    }

    // A worker's life; it never returns into its parent's code.
    [[noreturn]] void work(pid_t parent) {
        // A worker ends with its parent, also when that is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(kWorkerFault);
        std::signal(SIGBUS, endWorker);
        ::close(finished_);
        try {
            waitUntilSet(launch_->ready);
            if (launch_->size != 0) {
                const SharedMapping shared(fd_, launch_->size);
                if (shared.ok()) readClaimedFonts(dirFd_, shared, true, [] {});
                // Done: said before the mapping goes, and the exit, which tear down memory.
                ::close(writeEnd_);
            }
        } catch (...) {
            ::_exit(kWorkerFault);
        }
        for (const pid_t pid : children_) reap(pid);
        ::_exit(0);
    }

    unsigned most_;
    int dirFd_;
    int fd_;
    Launch* launch_ = nullptr;
    int finished_ = -1;  // the pipe's read end, in this process
    int writeEnd_ = -1;  // its write end, until the workers are all started
    std::vector<pid_t> children_;
};

// Reads the fonts a worker left undone (it died), here, without mapping them.
void readUndoneFonts(int dirFd, const SharedMapping& shared) {
    Scratch scratch;
    scratch.check = &shared.run().check;
    for (std::size_t i = 0; i < shared.fonts(); ++i) {
        if (shared.done(i).load(std::memory_order_acquire) != 0) continue;
        FontRecord& record = *new (&shared.record(i)) FontRecord{};
        readListedFont(dirFd, shared, i, false, scratch, record);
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

unsigned readersAsked(unsigned asked) { return asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency()); }

unsigned readerCount(unsigned asked, std::size_t fonts) {
    // A reader is worth its start for 16 fonts or more; this process is always one.
    return static_cast<unsigned>(std::clamp<std::size_t>(fonts / 16 + (fonts % 16 != 0), 1, readersAsked(asked)));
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
    const Descriptor folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0) {
        index.unreadable = failure("cannot read the folder", errno);
        return index;
    }
    const Descriptor memory(::memfd_create("t1xlfd-scale", MFD_CLOEXEC));
    if (memory.fd < 0) {
        index.unreadable = failure("cannot read the folder: no memory for its fonts", errno);
        return index;
    }
    const int dirFd = folder.fd;
    // The workers start while the folder is listed, and read while the encodings load; when
    // this returns early, they are told there is nothing to read.
    Workers workers(readersAsked(options.readers) - 1, dirFd, memory.fd);
    Listing listing;
    if ((index.unreadable = listFolder(dirFd, options, listing))) return index;
    const SharedMapping shared(memory.fd, listing.fonts);
    if (!shared.ok()) {
        index.unreadable = failure("cannot read the folder: no memory for its fonts", errno);
        return index;
    }
    workers.launch(shared.size(), readerCount(options.readers, listing.fonts.size()));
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
    readClaimedFonts(dirFd, shared, false, [&] { named.takeDone(); });
    workers.awaitFinish();
    readUndoneFonts(dirFd, shared);
    index.entries = named.takeAll();
    return index;
}

}  // namespace t1xlfd
