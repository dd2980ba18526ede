// Reading the X server's encoding files: the parse against libfontenc's own, case by case
// and on every system file; loads that know nothing of each other; hostile folders; and a
// shortage of descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "encoding_file.hpp"
#include "encodings.hpp"
#include "gzip.hpp"
#include "tempdir.hpp"

extern "C" {
#include <X11/fonts/fontenc.h>
}

namespace {

using t1xlfd::EncodingDefinition;
using t1xlfd::EncodingSet;
using t1xlfd::LoadNote;
using t1xlfd::MappingKind;
using t1xlfd::ReadDepth;
using testing_support::gzipped;

MappingKind kindOf(int type) {
    return type == FONT_ENCODING_POSTSCRIPT ? MappingKind::PostScript
           : type == FONT_ENCODING_TRUETYPE ? MappingKind::Cmap
                                            : MappingKind::Unicode;
}

// Everything FontEncRecode and FontEncName tell of record, compared with ours; foundAs is
// the name libfontenc may have added as an alias.
void expectSameEncoding(FontEncPtr record, const EncodingDefinition& mine, const std::string& foundAs,
                        const std::string& what) {
    EXPECT_EQ(mine.name, record->name) << what;
    std::vector<std::string> aliases;
    for (char** a = record->aliases; a && *a; ++a) aliases.emplace_back(*a);
    if (!aliases.empty() && aliases.back() == foundAs &&
        std::find(mine.aliases.begin(), mine.aliases.end(), foundAs) == mine.aliases.end())
        aliases.pop_back();
    EXPECT_EQ(mine.aliases, aliases) << what;
    EXPECT_EQ(mine.size, record->size) << what;
    EXPECT_EQ(mine.rowSize, record->row_size) << what;
    EXPECT_EQ(mine.first, record->first) << what;
    EXPECT_EQ(mine.firstColumn, record->first_col) << what;
    std::size_t i = 0;
    for (FontMapPtr m = record->mappings; m; m = m->next, ++i) {
        ASSERT_LT(i, mine.mappings.size()) << what;
        const auto& ours = mine.mappings[i];
        ASSERT_EQ(ours.kind, kindOf(m->type)) << what << " mapping " << i;
        EXPECT_EQ(ours.pid, m->pid) << what << " mapping " << i;
        EXPECT_EQ(ours.eid, m->eid) << what << " mapping " << i;
        int differences = 0;
        for (unsigned code = 0; code < 0x10100 && differences < 5; ++code) {
            const unsigned theirs = FontEncRecode(code, m);
            if (t1xlfd::recodeThrough(mine, ours, code) != theirs) {
                ++differences;
                ADD_FAILURE() << what << " mapping " << i << " code " << code << ": libfontenc recodes to " << theirs;
            }
            const char* name = FontEncName(code, m);
            const std::string* myName = t1xlfd::glyphNameThrough(mine, ours, code);
            if ((name == nullptr) != (myName == nullptr) || (name && *myName != name)) {
                ++differences;
                ADD_FAILURE() << what << " mapping " << i << " code " << code << ": libfontenc names "
                              << (name ? name : "nothing");
            }
        }
    }
    EXPECT_EQ(i, mine.mappings.size()) << what;
}

std::string repeated(const std::string& part, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += part;
    return s;
}

// bytes written as an encoding file, read by libfontenc's parser and by ours: the same
// encoding, or none from both. The names are unique in the process, since libfontenc keeps
// what it reads.
void expectReadAsLibfontencReads(const std::string& bytes, const std::string& what) {
    static int files = 0;
    testing_support::TempDir dir;
    const std::string name = testing_support::numbered("t1xlfdq-", files++);
    dir.write("q.enc", bytes);
    dir.write("encodings.dir", "1\n" + name + " q.enc\n");
    std::vector<LoadNote> notes;
    const auto mine = t1xlfd::readEncodingFile(dir / "q.enc", ReadDepth::Whole, notes);
    EXPECT_TRUE(notes.empty()) << what;
    FontEncPtr record = FontEncFind(name.c_str(), (dir / "x").c_str());
    ASSERT_EQ(mine.has_value(), record != nullptr) << what;
    if (record) expectSameEncoding(record, *mine, name, what);
}

// Files written to libfontenc's parser and to ours, plain and gzip.
TEST(EncodingFile, ParsesAsLibfontencDoes) {
    const std::string end = "ENDMAPPING\nENDENCODING\n";
    const std::string cases[] = {
        // Number formats: decimal, hex, octal, and hex digits taken in any base.
        "STARTENCODING q-num\nSTARTMAPPING unicode\n0x41 0x0416\n010 0X20\n66 9\n12ab 0x30\n099 0x31\n0x 0x32\n" + end,
        // Ranges (the last code first), reversed ranges, UNDEFINE of one code and of a range.
        "STARTENCODING q-range\nSIZE 0x80\nSTARTMAPPING unicode\n0x20 0x2f 0x410\nUNDEFINE 0x25\n"
        "UNDEFINE 0x28 0x2a\n0x30 0x20 0x50\n0x7e 0x1ffff 0x41\n" +
            end,
        // A range line is read no further than its third number.
        "STARTENCODING q-rest\nSTARTMAPPING unicode\n0x20 0x21 0x41 0x42\n0x43 0x44\n" + end,
        // Blanks after ENDMAPPING make it an error line: the mapping never ends.
        "STARTENCODING q-blank\nSTARTMAPPING unicode\n0x41 0x42\nENDMAPPING \nENDENCODING\n",
        // Comments, tabs, CR before LF, lower case keywords, no ENDENCODING.
        "# made up\n\nstartencoding q-comment\r\nalias\tq-comment-alias # x\nSTARTMAPPING unicode # why\n"
        "0x41\t0x42 # comment\r\n  0x43 0x44\nendmapping\n",
        // A comment after a blank ends the first line wrong: no encoding at all.
        "STARTENCODING q-nostart # x\nSTARTMAPPING unicode\n" + end,
        // A keyword is cut after 100 characters.
        "STARTENCODING q-" + std::string(150, 'k') + "\nSTARTMAPPING postscript\n0x41 " + std::string(130, 'g') + "\n" +
            end,
        // A NUL byte at the start of a line ends the file; within a line it ends a token.
        "STARTENCODING q-nul\nSTARTMAPPING unicode\n0x41 0x42\nENDMAPPING\n" + std::string(1, '\0') +
            "SIZE 0x10 0x10\n",
        "STARTENCODING q-nul2\nSTARTMAPPING unicode\n0x41 0x42" + std::string(1, '\0') + "7\n0x43 0x44\n" + end,
        // SIZE and FIRSTINDEX, before and after a mapping; SIZE at the end of the file.
        "STARTENCODING q-size\nSIZE 0x100\nFIRSTINDEX 0x20 0x30\nSTARTMAPPING unicode\n0x41 0x42\nENDMAPPING\n"
        "SIZE 0x80\nSTARTMAPPING cmap 3 1\n0x50 0x51\nENDMAPPING\nSIZE 5",
        // Rows: codes by row and column, with the line's first column tested for all of a range.
        "STARTENCODING q-rows\nSIZE 0x10 0x80\nFIRSTINDEX 1 2\nSTARTMAPPING unicode\n0x0141 0x0416\n"
        "0x0190 0x30\n0x0220 0x0290 0x100\n0x0381 0x03a0 0x200\n" +
            end,
        // Name mappings: duplicates, a code beyond 0xFFFF, a NAME line with trailing text.
        "STARTENCODING q-names\nSTARTMAPPING postscript\n0x41 A\n0x42 B\n0x41 Aacute\n0x1ffff Z\n0x43 C D\n"
        "0x44 uni0044\n" +
            end,
        // An empty name mapping fails the whole file.
        "STARTENCODING q-empty\nSTARTMAPPING postscript\n" + end,
        // Unknown mapping types are skipped; cmap with one number, with trailing text.
        "STARTENCODING q-types\nSTARTMAPPING klingon 1 2\n0x41 0x42\nENDMAPPING\nSTARTMAPPING cmap 7\n"
        "ENDMAPPING\nSTARTMAPPING cmap 3 1 x\nSTARTMAPPING cmap 1 0\n0x41 0x43\n" +
            end,
        "STARTENCODING q-unended\nSTARTMAPPING klingon\n0x41 0x42\n",
        // More than 20 aliases: the first 20 count.
        "STARTENCODING q-aliases\n" + repeated("ALIAS q-alias\n", 25) + "STARTMAPPING unicode\n" + end,
        // Signs and other characters start no number.
        "STARTENCODING q-signs\nSTARTMAPPING unicode\n-0x41 0x42\n@0x43 0x44\n0x45 +0x46\n0x47 0x48\n" + end,
        // Huge numbers wrap as libfontenc's do.
        "STARTENCODING q-wrap\nSIZE 0xffffffff\nSTARTMAPPING unicode\n0x100000041 0x10042\n0x43 99999999999\n" + end,
    };
    for (const std::string& text : cases) {
        expectReadAsLibfontencReads(text, text.substr(0, 30));
        expectReadAsLibfontencReads(gzipped(text), text.substr(0, 30) + " (gzip)");
    }
}

// An encoding of some 46 KiB, which zlib inflates in three fills of 16 KiB: a unicode
// mapping in the first fill, comments past its end, a postscript mapping that ends with
// the encoding in the third fill, and comments after. The words are random, so that the
// stream is read in several pieces.
std::string longEncoding() {
    std::uint32_t random = 1;
    const auto word = [&random] {
        random = random * 1103515245u + 12345u;
        return std::to_string(random >> 8);
    };
    const auto commentsUpTo = [&word](std::string& text, std::size_t size) {
        while (text.size() < size) text += "# " + word() + "\n";
    };
    std::string text = "STARTENCODING q-long\nSTARTMAPPING unicode\n";
    for (unsigned code = 0x20; code < 0x100; ++code) text += std::to_string(code) + " " + word() + "\n";
    text += "ENDMAPPING\n";
    commentsUpTo(text, 17000);
    text += "STARTMAPPING postscript\n";
    for (unsigned code = 0; text.size() < 40000; code = (code + 1) % 256)
        text += std::to_string(code) + " glyph" + word() + "\n";
    text += "ENDMAPPING\nENDENCODING\n";
    commentsUpTo(text, 46000);
    return text;
}

std::string withByteFlipped(std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    return bytes;
}

// Broken gzip streams: zlib hands out no byte of a fill of 16 KiB before the whole fill
// is inflated, and a fill that meets corrupt data, or the wrong check value at the end, is
// lost whole. A stream cut short keeps what it holds; what follows a member is another
// member or ignored.
TEST(EncodingFile, BrokenGzipStreamsAsLibfontencReadsThem) {
    const std::string text = longEncoding();
    const std::string packed = gzipped(text);
    const std::string shortText = "STARTENCODING q-short\nSTARTMAPPING unicode\n0x41 0x42\nENDMAPPING\nENDENCODING\n";
    const std::string shortPacked = gzipped(shortText);
    ASSERT_GT(packed.size(), 2 * 8192u);  // read in three pieces
    const std::pair<std::string, std::string> cases[] = {
        {"check value wrong", withByteFlipped(packed, packed.size() - 8)},
        {"length wrong", withByteFlipped(packed, packed.size() - 1)},
        {"short, check value wrong", withByteFlipped(shortPacked, shortPacked.size() - 8)},
        {"cut in the trailer", packed.substr(0, packed.size() - 3)},
        {"cut in the middle", packed.substr(0, packed.size() / 2)},
        {"corrupt at a quarter", withByteFlipped(packed, packed.size() / 4)},
        {"corrupt at a half", withByteFlipped(packed, packed.size() / 2)},
        {"corrupt at three quarters", withByteFlipped(packed, packed.size() * 3 / 4)},
        {"followed by garbage", packed + "garbage"},
        {"followed by one byte", packed + "\x1f"},
        {"in two members", gzipped(text.substr(0, 20000)) + gzipped(text.substr(20000))},
        {"two members, the second broken",
         gzipped(text.substr(0, 17000)) + withByteFlipped(gzipped(text.substr(17000)), 40)},
    };
    for (const auto& [what, bytes] : cases) expectReadAsLibfontencReads(bytes, what);
}

std::vector<std::string> systemEncodingFiles() {
    std::vector<LoadNote> notes;
    std::set<std::string> files;
    const char* system = FontEncDirectory();
    if (!system) return {};
    for (const auto& e : t1xlfd::readEncodingsDir(system, notes)) files.insert(e.file);
    return {files.begin(), files.end()};
}

// Every encoding file of the system, 8-bit and two-byte, table by table.
TEST(EncodingFile, EverySystemFileAsLibfontencReadsIt) {
    const std::vector<std::string> files = systemEncodingFiles();
    ASSERT_GT(files.size(), 40u);
    std::vector<LoadNote> notes;
    const auto entries = t1xlfd::readEncodingsDir(FontEncDirectory(), notes);
    for (const std::string& file : files) {
        const auto mine = t1xlfd::readEncodingFile(file, ReadDepth::Whole, notes);
        ASSERT_TRUE(mine) << file;
        const auto listed = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.file == file; });
        FontEncPtr record = FontEncFind(listed->name.c_str(), nullptr);
        ASSERT_NE(record, nullptr) << file;
        expectSameEncoding(record, *mine, listed->name, file);
    }
    EXPECT_TRUE(notes.empty());
}

// A name listed in two folders' files with different contents: each load gets its own.
TEST(EncodingLoad, EachFolderGetsWhatAFreshProcessWould) {
    testing_support::TempDir a, b;
    for (auto [dir, target] : {std::pair{&a, "0x0416"}, std::pair{&b, "0x0417"}}) {
        dir->write("mine.enc",
                   std::string("STARTENCODING t1xlfd-mine\nALIAS t1xlfd-other\nSTARTMAPPING unicode\n0x41 ") + target +
                       "\nENDMAPPING\nENDENCODING\n");
        dir->write("encodings.dir", "2\nt1xlfd-mine mine.enc\nt1xlfd-other mine.enc\n");
    }
    const auto cellOf = [](const EncodingSet& set) { return set[*set.find("t1xlfd-mine")].cell[0x41]; };
    const EncodingSet first = EncodingSet::loadForFolder(a.path());
    const EncodingSet second = EncodingSet::loadForFolder(b.path());
    ASSERT_TRUE(first.find("t1xlfd-mine") && second.find("t1xlfd-mine"));
    EXPECT_EQ(cellOf(first), 0x0416);
    EXPECT_EQ(cellOf(second), 0x0417);
    EXPECT_FALSE(second.find("t1xlfd-other"));  // an alias of the same record
    testing_support::TempDir none;
    EXPECT_FALSE(EncodingSet::loadForFolder(none.path()).find("t1xlfd-mine"));
}

std::string noteText(const EncodingSet& set) {
    std::string text;
    for (const LoadNote& n : set.notes()) text += n.path + ": " + n.text + (n.fatal ? " (fatal)" : "") + "\n";
    return text;
}

// Hostile folders: each loads at once, with its note, and every other encoding intact.
TEST(EncodingLoad, HostileFilesAreRefusedWithANote) {
    struct Case {
        const char* what;
        std::function<void(const testing_support::TempDir&)> make;
        const char* file;  // named in the note
        const char* text;
    };
    const std::string good = "STARTENCODING t1xlfd-good\nSTARTMAPPING unicode\n0x41 0x0416\nENDMAPPING\nENDENCODING\n";
    const auto listing = [](const testing_support::TempDir& d, const std::string& bad) {
        d.write("encodings.dir", "2\nt1xlfd-bad " + bad + "\nt1xlfd-good good.enc\n");
    };
    const Case cases[] = {
        {"encodings.dir is a folder", [](const auto& d) { mkdir((d / "encodings.dir").c_str(), 0755); },
         "encodings.dir", "not a regular file; not read"},
        {"encodings.dir is a FIFO", [](const auto& d) { mkfifo((d / "encodings.dir").c_str(), 0644); }, "encodings.dir",
         "not a regular file; not read"},
        {"encodings.dir links to /dev/zero", [](const auto& d) { symlink("/dev/zero", (d / "encodings.dir").c_str()); },
         "encodings.dir", "not a regular file; not read"},
        {"encodings.dir of more than 1 MiB",
         [](const auto& d) { d.write("encodings.dir", "1\n" + std::string((1 << 20) + 1, ' ')); }, "encodings.dir",
         "longer than 1 MiB; not read"},
        {"an entry's file is /dev/zero", [&](const auto& d) { listing(d, "/dev/zero"); }, "/dev/zero",
         "not a regular file; not read"},
        {"an entry's file is /dev/null", [&](const auto& d) { listing(d, "/dev/null"); }, "/dev/null",
         "not a regular file; not read"},
        {"an entry's file is /dev/tty (refused unopened, with or without a terminal)",
         [&](const auto& d) { listing(d, "/dev/tty"); }, "/dev/tty", "not a regular file; not read"},
        {"an entry's file is a FIFO",
         [&](const auto& d) {
             mkfifo((d / "fifo").c_str(), 0644);
             listing(d, "fifo");
         },
         "fifo", "not a regular file; not read"},
        {"a line with no end",
         [&](const auto& d) {
             d.write("long.enc", "STARTENCODING t1xlfd-bad\n" + std::string((4 << 20) + 1, 'x'));
             listing(d, "long.enc");
         },
         "long.enc", "longer than 4 MiB; not read"},
        {"a small gzip file that inflates past the cap",
         [&](const auto& d) {
             d.write("bomb.enc.gz", gzipped("STARTENCODING t1xlfd-bad\n" + std::string(5 << 20, '#')));
             listing(d, "bomb.enc.gz");
         },
         "bomb.enc.gz", "longer than 4 MiB uncompressed; not read"},
    };
    for (const Case& c : cases) {
        testing_support::TempDir dir;
        dir.write("good.enc", good);
        c.make(dir);
        const auto start = std::chrono::steady_clock::now();
        const EncodingSet set = EncodingSet::loadForFolder(dir.path());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what;
        const std::string path = c.file[0] == '/' ? c.file : dir / c.file;
        ASSERT_EQ(set.notes().size(), 1u) << c.what << "\n" << noteText(set);
        EXPECT_EQ(set.notes()[0].path, path) << c.what;
        EXPECT_EQ(set.notes()[0].text, c.text) << c.what;
        EXPECT_FALSE(set.cannotLoad()) << c.what;
        EXPECT_FALSE(set.find("t1xlfd-bad")) << c.what;
        EXPECT_TRUE(set.find("koi8-r") && set.find("adobe-standard")) << c.what;  // built in, system
        const bool dirReadable = std::string(c.file) != "encodings.dir";
        EXPECT_EQ(bool(set.find("t1xlfd-good")), dirReadable) << c.what;
    }
}

// Runs body in a child process and returns its exit status: for what changes the process
// (the environment libfontenc reads once, resource limits).
int inChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(EncodingLoad, SystemFileNamedByTheEnvironmentIsRefusedToo) {
    testing_support::TempDir folder;
    const int status = inChild([&] {
        setenv("FONT_ENCODINGS_DIRECTORY", "/dev/zero", 1);
        const EncodingSet set = EncodingSet::loadForFolder(folder.path());
        if (set.notes().size() != 1 || set.notes()[0].path != "/dev/zero") return 1;
        if (set.notes()[0].text != "not a regular file; not read" || set.cannotLoad()) return 2;
        if (!set.find("koi8-r") || set.find("adobe-standard")) return 3;  // built in only
        return 0;
    });
    EXPECT_EQ(status, 0);
}

// With no descriptor to spare, every file is a fatal note: never an encoding silently lost.
TEST(EncodingLoad, NoDescriptorsIsFatal) {
#ifdef T1XLFD_SANITIZED_BUILD
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
    testing_support::TempDir folder;
    folder.write("encodings.dir", "1\nt1xlfd-good good.enc\n");
    const int status = inChild([&] {
        const int lowest = dup(0);
        close(lowest);
        const rlimit limit{rlim_t(lowest), rlim_t(lowest)};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
        const EncodingSet set = EncodingSet::loadForFolder(folder.path());
        if (!set.cannotLoad() || set.notes().empty()) return 1;
        if (set.notes()[0].path != folder / "encodings.dir") return 2;
        if (set.notes()[0].text != "cannot open: Too many open files") return 3;
        return 0;
    });
    EXPECT_EQ(status, 0);
    // And an encoding file that cannot be opened, its encodings.dir read already.
    const int fileStatus = inChild([&] {
        folder.write("good.enc", "STARTENCODING t1xlfd-good\nSTARTMAPPING unicode\nENDMAPPING\n");
        std::vector<LoadNote> notes;
        const auto entries = t1xlfd::readEncodingsDir(folder / "encodings.dir", notes);
        if (entries.size() != 1) return 9;
        const int lowest = dup(0);
        close(lowest);
        const rlimit limit{rlim_t(lowest), rlim_t(lowest)};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
        if (t1xlfd::readEncodingFile(entries[0].file, ReadDepth::SkipWide, notes)) return 1;
        if (notes.size() != 1 || !notes[0].fatal || notes[0].path != folder / "good.enc") return 2;
        return 0;
    });
    EXPECT_EQ(fileStatus, 0);
}

// libfontenc's fscanf: first match wins, case ignored, names may wrap onto the next line,
// trailing blanks stay in the file name, relative names join the file's folder.
TEST(EncodingsDir, ReadAsFscanfReadsIt) {
    testing_support::TempDir dir;
    dir.write("encodings.dir",
              "3\nA-one  one.enc \nA-ONE two.enc\nwrapped\n  /abs/three.enc\n\nlast\tfour.enc\r\nnofile\n");
    std::vector<LoadNote> notes;
    const auto entries = t1xlfd::readEncodingsDir(dir / "encodings.dir", notes);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].file, dir / "one.enc ");
    EXPECT_EQ(entries.find("a-One")->file, dir / "one.enc ");
    EXPECT_EQ(entries[2].name, "wrapped");
    EXPECT_EQ(entries[2].file, "/abs/three.enc");
    EXPECT_EQ(entries[3].file, dir / "four.enc\r");
    EXPECT_EQ(entries[1].name, "A-ONE");
    EXPECT_TRUE(notes.empty());
    dir.write("bad.dir", "x\na a.enc\n");  // no count: nothing
    EXPECT_TRUE(t1xlfd::readEncodingsDir(dir / "bad.dir", notes).empty());
    EXPECT_TRUE(t1xlfd::readEncodingsDir(dir / "missing.dir", notes).empty());
    EXPECT_TRUE(notes.empty());  // a missing file is no news
}

}  // namespace
