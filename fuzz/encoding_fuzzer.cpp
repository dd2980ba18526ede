// libFuzzer target for the encoding-file reader, against libfontenc: the input is an
// encoding file (gzipped here first when its first byte is odd, unless it is a gzip stream
// already), read by readEncodingFile and by libfontenc's own parser, which must agree: both
// no encoding, or the same name, aliases, size, rows, first index, and mappings that are the
// same in kind, ids and tables and recode and name every code alike.
//
// libfontenc's parse runs in a child process, forked for each input, so that nothing it
// allocates outlives it. Two faults of libfontenc's are kept from damaging memory there
// (docs/encodings.md): its table of codes is placed before a guard region that covers every
// index it can compute, and an input that makes it write into the guard (rows wider than 256
// codes put codes past its table, which the reader leaves out) is counted, not compared; and
// its table of glyph names is given the room meant (see growNames). libfontenc is linked
// from its archive with malloc, realloc and free wrapped for this (CMakeLists.txt).
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sanitizer/common_interface_defs.h>
#include <zlib.h>

#include "encoding_file.hpp"

extern "C" {
#include <X11/fonts/fontenc.h>

// libfontenc's parse of the file that its encodings.dir next to the second argument lists
// under the first, without the cache that FontEncFind keeps (its fontencI.h).
FontEncPtr FontEncReallyLoad(const char* charset, const char* fontFileName);

void* __real_malloc(size_t);
void* __real_realloc(void*, size_t);
void __real_free(void*);
}

namespace {

using t1xlfd::EncodingDefinition;
using t1xlfd::EncodingMapping;
using t1xlfd::LoadNote;
using t1xlfd::MappingKind;

// libfontenc's private tables behind a mapping's client_data (its fontencI.h).
struct SimpleMap {
    unsigned len;
    unsigned short row_size;
    unsigned short first;
    const unsigned short* map;
};
struct SimpleName {
    unsigned len;
    unsigned short first;
    char** map;
};

bool inLibfontenc = false;

// libfontenc's table of codes: 256 or 0x10000 of them, of two bytes, its first allocation of
// either size in a parse (a mapping's own table comes after it), and never grown past
// 0x20000 bytes. Its indices are 32-bit, so a write past it lands within 8 GiB.
constexpr std::size_t kCodeTableBytes = 0x20000;
constexpr std::size_t kGuardBytes = std::size_t(8) << 30;
void* codeTable = nullptr;

bool inGuard(const void* address) {
    const auto* a = static_cast<const char*>(address);
    const auto* table = static_cast<const char*>(codeTable);
    return codeTable && a >= table + kCodeTableBytes && a < table + kCodeTableBytes + kGuardBytes;
}

}  // namespace

extern "C" {

void* __wrap_malloc(size_t size) {
    if (!inLibfontenc || codeTable || (size != 256 * 2 && size != kCodeTableBytes)) return __real_malloc(size);
    void* p =
        mmap(nullptr, kCodeTableBytes + kGuardBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED || mprotect(p, kCodeTableBytes, PROT_READ | PROT_WRITE) != 0) return nullptr;
    return codeTable = p;
}

void __wrap_free(void* p) {
    if (p != codeTable || !p) __real_free(p);
}

// libfontenc grows its table of glyph names, 256 pointers to start with when the first name
// has a code below 256, to 0x10000 bytes where it means 0x10000 pointers, then stores names
// of codes up to 0xFFFF in it: past its end for codes of 0x2000 and up. Its only other
// realloc grows its code table to 0x20000 bytes. That one size is given the room meant, so
// that the comparison is with libfontenc as written to work rather than with whatever a
// write past the block does. The reader sizes its table as meant; docs/encodings.md tells.
void* __wrap_realloc(void* p, size_t size) {
    if (p && p == codeTable) return size <= kCodeTableBytes ? p : nullptr;
    const bool growNames = inLibfontenc && p != nullptr && size == 0x10000;
    return __real_realloc(p, growNames ? 0x10000 * sizeof(char*) : size);
}

}  // extern "C"

namespace {

// How the child that compares ends.
enum ChildStatus { kSame = 0, kDiffer = 3, kPastTable = 4, kLibfontencFault = 5 };

bool inChild = false;

[[noreturn]] void differs(const std::string& what) {
    std::fprintf(stderr, "reader and libfontenc differ: %s\n", what.c_str());
    if (inChild) _exit(kDiffer);
    std::abort();
}

void require(bool condition, const std::string& what) {
    if (!condition) differs(what);
}

std::string show(const std::vector<std::string>& list) {
    std::string s = "[";
    for (const std::string& item : list) s += (s.size() > 1 ? ", " : "") + item;
    return s + "]";
}

std::string gzipped(const uint8_t* data, size_t size) {
    std::string out(compressBound(uLong(size)) + 32, '\0');
    z_stream z{};
    require(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK, "(deflateInit2 failed)");
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    require(deflate(&z, Z_FINISH) == Z_STREAM_END, "(deflate failed)");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The memory file the input is written to, the name both readers open it by, and the
// folder of the encodings.dir that lists it for libfontenc.
int memoryFile = -1;
std::string memoryPath;
std::string folder;
std::string fontPath;
constexpr const char* kName = "t1xlfd-fuzz";

// A fault while libfontenc parses is its own: a write into the guard, or another of its
// faults on broken files (it frees pointers it never set when a file ends inside a
// mapping, for one). Those inputs are counted, not compared; a fault anywhere else ends
// the child for the parent to abort on.
void onFault(int signal, siginfo_t* info, void*) {
    if (inGuard(info->si_addr)) _exit(kPastTable);
    if (inLibfontenc) _exit(kLibfontencFault);
    std::signal(signal, SIG_DFL);  // returning runs into it again
}

// What the sanitizers find while libfontenc parses is its fault too.
void onSanitizerReport() { _exit(inLibfontenc ? kLibfontencFault : kDiffer); }

long libfontencFaults = 0;  // inputs on which libfontenc wrote past its tables or faulted

void atExit() {
    if (inChild) return;
    unlink((folder + "/encodings.dir").c_str());
    rmdir(folder.c_str());
    if (libfontencFaults > 0)
        std::fprintf(stderr, "libfontenc wrote past its tables or faulted on %ld inputs; those were not compared\n",
                     libfontencFaults);
}

// How many bytes the file inflates to, counted up to limit + 1.
std::size_t inflatedLength(std::size_t limit) {
    const gzFile file = gzopen(memoryPath.c_str(), "rb");
    require(file != nullptr, "(cannot reopen the memory file)");
    std::size_t total = 0;
    char buffer[65536];
    for (int n; total <= limit && (n = gzread(file, buffer, sizeof buffer)) > 0;) total += std::size_t(n);
    gzclose(file);
    return total;
}

MappingKind kindOf(int type) {
    return type == FONT_ENCODING_POSTSCRIPT ? MappingKind::PostScript
           : type == FONT_ENCODING_TRUETYPE ? MappingKind::Cmap
                                            : MappingKind::Unicode;
}

// The mapping's table as libfontenc keeps it, entry by entry.
void compareTables(FontMapPtr m, const EncodingMapping& ours, const std::string& what) {
    if (m->type == FONT_ENCODING_POSTSCRIPT) {
        const auto* sn = static_cast<const SimpleName*>(m->client_data);
        require(sn->first == ours.first,
                what + ": first code " + std::to_string(sn->first) + " against our " + std::to_string(ours.first));
        require(sn->len == ours.glyphNames.size(),
                what + ": " + std::to_string(sn->len) + " names against our " + std::to_string(ours.glyphNames.size()));
        for (unsigned i = 0; i < sn->len; ++i) {
            const char* theirs = sn->map[i];
            const std::string& mine = ours.glyphNames[i];
            if (theirs ? mine != theirs : !mine.empty())
                differs(what + ": name of code " + std::to_string(sn->first + i) + " is " + (theirs ? theirs : "none") +
                        ", ours " + (mine.empty() ? "none" : mine));
        }
        return;
    }
    const auto* sm = static_cast<const SimpleMap*>(m->client_data);
    require(sm->row_size == ours.rowSize,
            what + ": row size " + std::to_string(sm->row_size) + " against our " + std::to_string(ours.rowSize));
    require(sm->len == ours.targets.size(),
            what + ": " + std::to_string(sm->len) + " targets against our " + std::to_string(ours.targets.size()));
    if (sm->len == 0) return;
    require(sm->first == ours.first,
            what + ": first index " + std::to_string(sm->first) + " against our " + std::to_string(ours.first));
    for (unsigned i = 0; i < sm->len; ++i)
        if (sm->map[i] != ours.targets[i])
            differs(what + ": index " + std::to_string(sm->first + i) + " goes to " + std::to_string(sm->map[i]) +
                    ", ours to " + std::to_string(ours.targets[i]));
}

// FontEncRecode and FontEncName for every code and a little past the code space.
void compareCodes(FontMapPtr m, const EncodingDefinition& mine, const EncodingMapping& ours, const std::string& what) {
    for (unsigned code = 0; code < 0x10100; ++code) {
        const unsigned theirs = FontEncRecode(code, m);
        const unsigned recoded = t1xlfd::recodeThrough(mine, ours, code);
        if (recoded != theirs)
            differs(what + ": code " + std::to_string(code) + " recodes to " + std::to_string(theirs) + ", ours to " +
                    std::to_string(recoded));
        const char* name = FontEncName(code, m);
        const std::string* myName = t1xlfd::glyphNameThrough(mine, ours, code);
        if ((name == nullptr) != (myName == nullptr) || (name && *myName != name))
            differs(what + ": code " + std::to_string(code) + " is named " + (name ? name : "nothing") + ", ours " +
                    (myName ? *myName : "nothing"));
    }
}

// Every code of the first mappings is tried; the tables of all are compared, which is what
// the codes of the rest come from. A file can hold thousands of mappings.
constexpr std::size_t kMappingsSweptByCode = 8;

void compare(FontEncPtr record, const EncodingDefinition& mine) {
    require(mine.name == record->name, "name " + std::string(record->name) + ", ours " + mine.name);
    std::vector<std::string> aliases;
    for (char** a = record->aliases; a && *a; ++a) aliases.emplace_back(*a);
    require(mine.aliases == aliases, "aliases " + show(aliases) + ", ours " + show(mine.aliases));
    require(mine.size == record->size, "size " + std::to_string(record->size) + ", ours " + std::to_string(mine.size));
    require(mine.rowSize == record->row_size,
            "row size " + std::to_string(record->row_size) + ", ours " + std::to_string(mine.rowSize));
    require(mine.first == record->first,
            "first index " + std::to_string(record->first) + ", ours " + std::to_string(mine.first));
    require(mine.firstColumn == record->first_col,
            "first column " + std::to_string(record->first_col) + ", ours " + std::to_string(mine.firstColumn));
    require(!mine.headerOnly, "a whole read stopped at the header");
    std::size_t i = 0;
    for (FontMapPtr m = record->mappings; m; m = m->next, ++i) {
        const std::string what = "mapping " + std::to_string(i);
        require(i < mine.mappings.size(), what + " is not in ours");
        const EncodingMapping& ours = mine.mappings[i];
        require(ours.kind == kindOf(m->type), what + ": of another kind");
        require(ours.pid == m->pid && ours.eid == m->eid,
                what + ": cmap " + std::to_string(m->pid) + " " + std::to_string(m->eid) + ", ours " +
                    std::to_string(ours.pid) + " " + std::to_string(ours.eid));
        compareTables(m, ours, what);
        if (i < kMappingsSweptByCode) compareCodes(m, mine, ours, what);
    }
    require(i == mine.mappings.size(), std::to_string(i) + " mappings, ours " + std::to_string(mine.mappings.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/t1xlfd-encfuzz-XXXXXX";
    require(mkdtemp(pattern) != nullptr, "(mkdtemp failed)");
    folder = pattern;
    std::atexit(atExit);
    memoryFile = memfd_create("encoding", MFD_CLOEXEC);
    require(memoryFile >= 0, "(memfd_create failed)");
    memoryPath = "/proc/self/fd/" + std::to_string(memoryFile);
    const std::string listing = std::string("1\n") + kName + " " + memoryPath + "\n";
    const int dir = open((folder + "/encodings.dir").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    require(dir >= 0 && write(dir, listing.data(), listing.size()) == ssize_t(listing.size()) && close(dir) == 0,
            "(cannot write encodings.dir)");
    fontPath = folder + "/font";
    // A name not in the folder's file is looked for in the system's; there is none to find.
    setenv("FONT_ENCODINGS_DIRECTORY", (folder + "/none").c_str(), 1);
    require(FontEncDirectory() != nullptr, "(no encodings directory)");  // read once, kept
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool alreadyGzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    std::string bytes = size > 0 && (data[0] & 1) && !alreadyGzip
                            ? gzipped(data, size)
                            : std::string(reinterpret_cast<const char*>(data), size);
    require(ftruncate(memoryFile, 0) == 0 && pwrite(memoryFile, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()),
            "(cannot write the memory file)");

    std::vector<LoadNote> notes;
    const auto mine = t1xlfd::readEncodingFile(memoryPath, t1xlfd::ReadDepth::Whole, notes);
    if (!notes.empty()) {
        // The one intended difference a 64 KiB input can reach: a stream that inflates past
        // the limit is refused, where libfontenc would read on.
        require(notes.size() == 1 && !notes[0].fatal && notes[0].text == "longer than 4 MiB uncompressed; not read" &&
                    !mine,
                "the reader noted: " + notes[0].text);
        require(inflatedLength(t1xlfd::kLongestEncodingFile) > t1xlfd::kLongestEncodingFile,
                "refused as too long, but inflates to less");
        return 0;
    }

    std::fflush(stderr);
    const pid_t child = fork();
    require(child >= 0, "(fork failed)");
    if (child == 0) {
        inChild = true;
        __sanitizer_set_death_callback(onSanitizerReport);
        struct sigaction fault {};
        fault.sa_sigaction = onFault;
        fault.sa_flags = SA_SIGINFO;
        for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(signal, &fault, nullptr);
        inLibfontenc = true;
        FontEncPtr record = FontEncReallyLoad(kName, fontPath.c_str());
        inLibfontenc = false;
        require(mine.has_value() == (record != nullptr), record ? "libfontenc parsed an encoding, the reader none"
                                                                : "the reader parsed an encoding, libfontenc none");
        if (record) compare(record, *mine);
        _exit(kSame);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) require(errno == EINTR, "(waitpid failed)");
    if (WIFEXITED(status) && WEXITSTATUS(status) == kDiffer) std::abort();  // the child said what
    if (WIFEXITED(status) && (WEXITSTATUS(status) == kPastTable || WEXITSTATUS(status) == kLibfontencFault)) {
        ++libfontencFaults;
        return 0;
    }
    if (WIFSIGNALED(status)) std::fprintf(stderr, "the comparing child was ended by signal %d\n", WTERMSIG(status));
    require(WIFEXITED(status) && WEXITSTATUS(status) == kSame,
            "(the comparing child ended with status " + std::to_string(status) + ")");
    return 0;
}
