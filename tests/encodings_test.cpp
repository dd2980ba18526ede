// The X server's 8-bit encodings: the tables against libfontenc, a font folder's own
// encodings, -a, the coverage check on small cases, and on every installed Type 1 font
// against FreeType and libfontenc deciding as libXfont2 does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "coverage_oracle.hpp"
#include "encodings.hpp"
#include "glyph_unicode.hpp"
#include "installed_fonts.hpp"
#include "tempdir.hpp"

extern "C" {
#include <X11/fonts/fontenc.h>
}

namespace {

using t1xlfd::EncodingSet;
using t1xlfd::Lookup;

// A folder without an encodings.dir: the built-in and system encodings only.
const EncodingSet& systemEncodings() {
    // Both statics are built on the first call and then shared by the later callers in the
    // process. The folder comes first because loading the set needs its path, and the empty folder
    // is what keeps a font folder's own encodings out of the result.
    static const testing_support::TempDir folder;
    static const EncodingSet set = EncodingSet::loadForFolder(folder.path());
    return set;
}

// The character a code of e asks a glyph for: its code point, or the one its glyph name maps to.
char32_t characterOf(const EncodingSet& set, const t1xlfd::Encoding& e, unsigned code) {
    if (e.lookup == Lookup::GlyphName) return t1xlfd::unicodeOfGlyphName(set.glyphName(e.cell[code] - 1u));
    return e.cell[code];
}

const t1xlfd::Encoding& entry(const EncodingSet& set, const char* name) {
    const auto i = set.find(name);
    if (!i) throw std::runtime_error(std::string("not loaded: ") + name);
    return set[*i];
}

// Picks the mapping the tables are checked against. A PostScript mapping wins wherever it stands
// in the list; only without one does the first Unicode or cmap 3 1 mapping count, whichever comes
// earlier. That order decides jisx0201.1976-0, whose cmap 3 1 mapping stands before its unicode
// one. The result is null if the encoding has none of these.
FontMapPtr type1Mapping(FontEncPtr encoding) {
    for (FontMapPtr m = encoding->mappings; m; m = m->next)
        if (m->type == FONT_ENCODING_POSTSCRIPT) return m;
    for (FontMapPtr m = encoding->mappings; m; m = m->next)
        if (m->type == FONT_ENCODING_UNICODE || (m->type == FONT_ENCODING_TRUETYPE && m->pid == 3 && m->eid == 1))
            return m;
    return nullptr;
}

TEST(EncodingTables, EveryCellIsWhatLibfontencGives) {
    const EncodingSet& set = systemEncodings();
    int tables = 0;
    for (std::size_t i = 0; i < set.size(); ++i) {
        const auto& e = set[i];
        // These two are rules about the font as a whole, not tables of codes, so there are no
        // cells to hold against a libfontenc record.
        if (e.lookup == Lookup::AnyUnicode || e.lookup == Lookup::FontSpecific) continue;
        ++tables;
        // No font file is given, so libfontenc has no font folder to look in, which matches a set
        // loaded from an empty folder.
        FontEncPtr record = FontEncFind(e.name.c_str(), nullptr);
        ASSERT_NE(record, nullptr) << e.name;
        // A row size of 0 means single-byte codes. Together with the limit on size below, it makes
        // sure that the loop over 256 codes sees the whole encoding.
        ASSERT_EQ(record->row_size, 0) << e.name;
        ASSERT_LE(record->size, 256) << e.name;
        FontMapPtr mapping = type1Mapping(record);
        ASSERT_NE(mapping, nullptr) << e.name;
        // The set must look up by glyph name exactly when the mapping picked is a PostScript one.
        // The loop below relies on this, since it calls FontEncName or FontEncRecode according to
        // the lookup.
        ASSERT_EQ(e.lookup == Lookup::GlyphName, mapping->type == FONT_ENCODING_POSTSCRIPT) << e.name;
        int required = 0;
        for (unsigned code = 0; code < 256; ++code) {
            // A code below the first index or at or beyond the size is not served. It must leave a
            // 0 in the cell whatever the mapping would answer for it.
            const bool served = code >= unsigned(record->first) && code < unsigned(record->size);
            if (e.lookup == Lookup::GlyphName) {
                const char* name = served ? FontEncName(code, mapping) : nullptr;
                if (name) {
                    // A cell holds the index of a glyph name plus one, so that 0 stays free for a
                    // code that asks for nothing. The assertion stops the test before the next
                    // line subtracts 1 from such a 0.
                    ASSERT_NE(e.cell[code], 0) << e.name << " code " << code;
                    EXPECT_EQ(set.glyphName(e.cell[code] - 1), name) << e.name << " code " << code;
                } else {
                    EXPECT_EQ(e.cell[code], 0) << e.name << " code " << code;
                }
            } else {
                const unsigned cp = served ? FontEncRecode(code, mapping) : 0;
                // The exemption goes by the code point, not by the code: 0x80 in koi8-r recodes to
                // 0x2500 and stays, while 0x80 in iso8859-1 is a control and is dropped. A code
                // that is not served has cp 0 here, which falls under the first condition, so it
                // too must give an empty cell.
                const bool exempt = cp < 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD;
                EXPECT_EQ(e.cell[code], exempt ? 0u : cp) << e.name << " code " << code;
            }
            // Counts the cells that ask for something, to be held against the set's own count
            // after the loop.
            required += e.cell[code] != 0;
        }
        EXPECT_EQ(e.requiredCount, required) << e.name;
        EXPECT_FALSE(e.neverCovered) << e.name;
    }
    // Without a lower bound the test would also pass on a set that holds no tables at all.
    EXPECT_GT(tables, 40);
}

TEST(EncodingTables, TheEncodingsTheServerFinds) {
    const EncodingSet& set = systemEncodings();
    // Built in, from the system files, name-mapped, short, and the two rules.
    for (const char* name :
         {"iso8859-1", "iso8859-2", "iso8859-15", "koi8-r", "koi8-u", "iso8859-13", "microsoft-cp1251",
          "microsoft-cp1252", "ibm-cp437", "ascii-0", "dec-special", "jisx0201.1976-0", "adobe-standard",
          "adobe-symbol", "adobe-dingbats", "iso10646-1", "adobe-fontspecific"})
        EXPECT_TRUE(set.find(name)) << name;
    // Aliases folded into their encoding, two-byte encodings, the TrueType-only ones.
    for (const char* name :
         {"microsoft-ansi", "tis620-0", "fcd8859-15", "big5-0", "gb2312.1980-0", "microsoft-symbol", "apple-roman"})
        EXPECT_FALSE(set.find(name)) << name;
    EXPECT_TRUE(set.find("ISO8859-11"));
    EXPECT_EQ(entry(set, "adobe-standard").lookup, Lookup::GlyphName);
    EXPECT_EQ(entry(set, "koi8-r").lookup, Lookup::Unicode);
    // jisx0201's first mapping is cmap 3 1, which FreeType's Unicode charmap answers: it
    // keeps 0x5C a backslash, where its later unicode mapping has the yen sign.
    EXPECT_EQ(entry(set, "jisx0201.1976-0").cell[0x5C], 0x005C);
    EXPECT_EQ(entry(set, "jisx0201.1976-0").cell[0xB1], 0xFF71);
    // dec-special has 128 codes, mulearabic-0 43: no code above is asked for.
    EXPECT_EQ(entry(set, "dec-special").cell[0x80], 0);
    EXPECT_EQ(entry(set, "dec-special").cell[0x60], 0x25C6);
    EXPECT_EQ(entry(set, "koi8-r").cell[0x80], 0x2500);  // box drawing is not excused
    for (unsigned code : {0x00u, 0x1Fu, 0x7Fu, 0x85u, 0x9Fu, 0xA0u, 0xADu})
        EXPECT_EQ(entry(set, "iso8859-1").cell[code], 0) << code;
    // Of 256 codes, 32 are the controls up to 0x1F, 33 run from 0x7F to 0x9F, and 2 are the
    // no-break space and the soft hyphen. That leaves 189 codes that need a glyph.
    EXPECT_EQ(entry(set, "iso8859-1").requiredCount, 256 - 32 - 33 - 2);
    EXPECT_EQ(set.glyphName(entry(set, "adobe-standard").cell[0xFB] - 1), "germandbls");
}

// A font folder with its own encodings.dir. Names are unique to this test: libfontenc keeps
// what it loads for the life of the process.
// A folder's own encodings: each kind of header and mapping, two names of one file, a
// file that is missing, and a built-in name.
void writeOwnEncodings(const testing_support::TempDir& dir) {
    // SIZE ends the codes at 0x7F. Within them 0x41 is remapped, 0x42 is undefined and the others
    // are left unlisted, so one file shows four different outcomes: a new value, nothing, the code
    // itself, and out of range.
    dir.write("half.enc",
              "STARTENCODING t1xlfdtest-half\nSIZE 0x80\nSTARTMAPPING unicode\n"
              "0x41 0x0416\nUNDEFINE 0x42\nENDMAPPING\nENDENCODING\n");
    // Two numbers after SIZE make this an encoding of rows and columns, with codes such as 0x0141
    // that do not fit in a byte. It must not become an entry.
    dir.write("wide.enc",
              "STARTENCODING t1xlfdtest-wide\nSIZE 0x10 0x100\nSTARTMAPPING unicode\n"
              "0x0141 0x0416\nENDMAPPING\nENDENCODING\n");
    // A cmap 7 2 mapping stands ahead of a plain unicode one. The test expects no entry for this
    // encoding, so the later mapping does not rescue it.
    dir.write("adobe.enc",
              "STARTENCODING t1xlfdtest-adobe\nSTARTMAPPING cmap 7 2\nENDMAPPING\n"
              "STARTMAPPING unicode\nENDMAPPING\nENDENCODING\n");
    // Code 0 recodes to a real character here, which the test expects to rule the encoding out for
    // good. The next file has the same line, but its FIRSTINDEX of 0x41 puts code 0 outside the
    // served range, and that encoding stays usable.
    dir.write("zero.enc",
              "STARTENCODING t1xlfdtest-zero\nSTARTMAPPING unicode\n0x00 0x0041\n"
              "ENDMAPPING\nENDENCODING\n");
    dir.write("first.enc",
              "STARTENCODING t1xlfdtest-first\nFIRSTINDEX 0x41\nSTARTMAPPING unicode\n"
              "0x00 0x0041\nENDMAPPING\nENDENCODING\n");
    // One file with a name and an alias, both listed in encodings.dir. Only the name after
    // STARTENCODING may show up in the set.
    dir.write("named.enc",
              "STARTENCODING t1xlfdtest-named\nALIAS t1xlfdtest-alias\nSTARTMAPPING postscript\n"
              "0x41 Zhe\nENDMAPPING\nENDENCODING\n");
    // The one code of this encoding asks for .notdef, so the encoding can never be covered, in
    // contrast to the real glyph name in the file before.
    dir.write("notdef.enc",
              "STARTENCODING t1xlfdtest-notdef\nSTARTMAPPING postscript\n0x41 .notdef\n"
              "ENDMAPPING\nENDENCODING\n");
    // Maps 0xB0 to 0x0041 where the built-in iso8859-5 has 0x0410, so the cell alone tells which
    // of the two was taken.
    dir.write("cyrillic.enc", "STARTENCODING iso8859-5\nSTARTMAPPING unicode\n0xB0 0x0041\nENDMAPPING\nENDENCODING\n");
    // The first line gives the number of entries and must agree with the ten that follow. The
    // alias is listed before the name of the same file, so the load meets it first. One entry has
    // an absolute path, the others are relative to the folder, and gone.enc is listed but never
    // written.
    dir.write("encodings.dir",
              "10\n"
              "t1xlfdtest-alias named.enc\n"
              "t1xlfdtest-half half.enc\n"
              "t1xlfdtest-wide wide.enc\n"
              "t1xlfdtest-adobe adobe.enc\n"
              "t1xlfdtest-zero zero.enc\n"
              "t1xlfdtest-first " +
                  dir / "first.enc" +
                  "\n"
                  "t1xlfdtest-named named.enc\n"
                  "t1xlfdtest-notdef notdef.enc\n"
                  "t1xlfdtest-gone gone.enc\n"
                  "iso8859-5 cyrillic.enc\n");
}

TEST(EncodingTables, AFolderOfItsOwn) {
    testing_support::TempDir dir;
    writeOwnEncodings(dir);
    const EncodingSet set = EncodingSet::loadForFolder(dir.path());

    const auto& half = entry(set, "t1xlfdtest-half");
    EXPECT_EQ(half.cell[0x41], 0x0416);
    EXPECT_EQ(half.cell[0x42], 0);     // undefined
    EXPECT_EQ(half.cell[0x43], 0x43);  // unlisted codes recode to themselves
    EXPECT_EQ(half.cell[0xC0], 0);     // beyond SIZE
    EXPECT_TRUE(entry(set, "t1xlfdtest-zero").neverCovered);
    const auto& first = entry(set, "t1xlfdtest-first");
    EXPECT_FALSE(first.neverCovered);  // code 0 is below FIRSTINDEX: not served
    EXPECT_EQ(first.cell[0x40], 0);
    EXPECT_EQ(first.cell[0x41], 0x41);
    // Two names of one encoding: one entry, under the encoding's own name.
    EXPECT_FALSE(set.find("t1xlfdtest-alias"));
    const auto& named = entry(set, "t1xlfdtest-named");
    EXPECT_EQ(named.lookup, Lookup::GlyphName);
    EXPECT_EQ(set.glyphName(named.cell[0x41] - 1), "Zhe");
    // A PostScript mapping asks only for the codes it names. The unicode mapping of the first file
    // differs, as its unlisted codes recode to themselves and are asked for as well.
    EXPECT_EQ(named.requiredCount, 1);
    EXPECT_FALSE(named.neverCovered);
    EXPECT_TRUE(entry(set, "t1xlfdtest-notdef").neverCovered);  // glyph 0 never shows
    for (const char* name : {"t1xlfdtest-wide", "t1xlfdtest-adobe", "t1xlfdtest-gone"})
        EXPECT_FALSE(set.find(name)) << name;
    EXPECT_EQ(entry(set, "iso8859-5").cell[0xB0], 0x0410);  // the built-in one wins
    EXPECT_TRUE(set.find("koi8-r"));                        // and the system ones stay
}

// The files read ahead on several threads, then taken in the load's own order: the same
// set, and the same notes in the same order, as read one after the other. A FIFO listed
// under two names is refused twice.
TEST(EncodingTables, ReadingAheadOnThreadsLoadsTheSame) {
    testing_support::TempDir dir;
    writeOwnEncodings(dir);
    ASSERT_EQ(::mkfifo((dir / "pipe.enc").c_str(), 0600), 0);
    const std::string listed = testing_support::readFile(dir / "encodings.dir");
    // Adds three entries in front of the ten and replaces the old count line, which substr cuts
    // off, by 13. The FIFO stands on both sides of half.enc, so its two notes come from separate
    // entries, and half.enc itself is now listed twice.
    dir.write("encodings.dir", "13\nt1xlfdtest-pipe pipe.enc\nt1xlfdtest-half half.enc\nt1xlfdtest-pipe2 pipe.enc\n" +
                                   listed.substr(listed.find('\n') + 1));
    // One thread gives the result that the runs with more threads are compared with.
    const EncodingSet alone = EncodingSet::loadForFolder(dir.path(), 1);
    ASSERT_TRUE(alone.find("t1xlfdtest-half"));
    // One note for each listing of the FIFO. The missing gone.enc and the duplicate half.enc add
    // none.
    ASSERT_EQ(alone.notes().size(), 2u);
    for (const unsigned threads : {2u, 4u, 16u}) {
        const EncodingSet set = EncodingSet::loadForFolder(dir.path(), threads);
        ASSERT_EQ(set.size(), alone.size()) << threads;
        // Entries are compared by position, so a set with the same encodings in another order
        // fails as well.
        for (std::size_t i = 0; i < set.size(); ++i) {
            EXPECT_EQ(set[i].name, alone[i].name) << threads;
            EXPECT_EQ(set[i].cell, alone[i].cell) << set[i].name;
            EXPECT_EQ(set[i].listedIn, alone[i].listedIn) << set[i].name;
        }
        // Cells of name-mapped encodings hold indices into the list of glyph names. Equal cells
        // therefore mean equal names only if the lists agree in length and order too.
        ASSERT_EQ(set.glyphNameCount(), alone.glyphNameCount()) << threads;
        for (std::uint16_t g = 0; g < set.glyphNameCount(); ++g) EXPECT_EQ(set.glyphName(g), alone.glyphName(g));
        ASSERT_EQ(set.notes().size(), alone.notes().size()) << threads;
        for (std::size_t n = 0; n < set.notes().size(); ++n) {
            EXPECT_EQ(set.notes()[n].path, alone.notes()[n].path);
            EXPECT_EQ(set.notes()[n].text, alone.notes()[n].text);
        }
    }
}

TEST(EncodingTables, AddByName) {
    testing_support::TempDir folder;
    EncodingSet set = EncodingSet::loadForFolder(folder.path());
    // Taken before any add, so that the size at the end shows that refused and repeated names left
    // no entry behind.
    const std::size_t before = set.size();
    using S = EncodingSet::AddStatus;
    // The cases run in this order on one set: the second is already listed only because the first
    // has just added the same name in lower case.
    const std::pair<const char*, S> cases[] = {
        {"microsoft-ansi", S::Added},  // another name of microsoft-cp1252, asked for
        {"MICROSOFT-ANSI", S::AlreadyListed},
        {"koi8-r", S::AlreadyListed},
        {"fcd8859-15", S::Added},  // a built-in alias
        {"big5-0", S::NotEightBit},
        {"apple-roman", S::NotServable},
        {"no-such-encoding", S::NotFound},
        {"microsoft-symbol", S::Added},  // served through the font's own vector
    };
    for (const auto& [name, status] : cases) EXPECT_EQ(set.add(name), status) << name;
    // Three of the cases above answer Added: microsoft-ansi, fcd8859-15 and microsoft-symbol.
    EXPECT_EQ(set.size(), before + 3);
    EXPECT_EQ(entry(set, "microsoft-ansi").cell, entry(set, "microsoft-cp1252").cell);
    // The euro sign at 0xA4 shows that the alias brought the table of ISO 8859-15, since Latin-1
    // has the currency sign there.
    EXPECT_EQ(entry(set, "fcd8859-15").cell[0xA4], 0x20AC);
    EXPECT_EQ(entry(set, "microsoft-symbol").lookup, Lookup::FontSpecific);
}

struct Font {
    std::unique_ptr<t1xlfd::CodePointSet> codePoints = std::make_unique<t1xlfd::CodePointSet>();
    t1xlfd::GlyphNameSet names;
    t1xlfd::FontFacts facts{true, false};

    // Every code point, or every glyph name, that the encoding asks for.
    Font& with(const char* encoding) {
        // Glyph names are marked by their index in systemEncodings(), whichever set the font is
        // checked against later. The strict set can be used with such a font because it too is
        // loaded from an empty folder and so numbers the names alike.
        const auto& e = entry(systemEncodings(), encoding);
        // Only the first requiredCount elements of required are in use. For a name lookup they are
        // indices plus one, as in the cells, hence the subtraction below.
        for (std::size_t i = 0; i < e.requiredCount; ++i) {
            if (e.lookup == Lookup::GlyphName)
                names.set(e.required[i] - 1u);
            else
                codePoints->set(e.required[i]);
        }
        return *this;
    }
    Font& without(unsigned codePoint) {
        codePoints->reset(codePoint);
        return *this;
    }
    Font& withoutName(const char* name) {
        // The name must be one that a system encoding asks for, since the index is dereferenced
        // without a test.
        names.reset(*systemEncodings().glyphNameIndex(name));
        return *this;
    }
};

// The same encodings under the rule of --strict.
const EncodingSet& strictSystemEncodings() {
    static const testing_support::TempDir folder;
    static const EncodingSet set = EncodingSet::loadForFolder(folder.path(), 1, t1xlfd::CoverageRule::EveryCode);
    return set;
}

// The encoding must be in set, as the result of find is not tested. The bits that covered returns
// are numbered like the entries of the set, so the index from find picks the right one.
bool listed(const Font& font, const char* encoding, const EncodingSet& set = systemEncodings()) {
    return set.covered(*font.codePoints, font.names, font.facts).test(*set.find(encoding));
}

// A font made by build, and whether it is listed under encoding.
struct CoverageCase {
    // Shown when the case fails, since the cases run in a loop and share one line of code.
    const char* what;
    std::function<void(Font&)> build;
    const char* encoding;
    bool listed;
};

void expectListedAsTheCasesSay(std::span<const CoverageCase> cases, const EncodingSet& set) {
    for (const CoverageCase& c : cases) {
        // Each case starts from a new font, so nothing marked or removed by one case can reach the
        // next.
        Font font;
        c.build(font);
        EXPECT_EQ(listed(font, c.encoding, set), c.listed) << c.what;
    }
}

TEST(Coverage, SmallCases) {
    const CoverageCase cases[] = {
        {"all of koi8-r", [](Font& f) { f.with("koi8-r"); }, "koi8-r", true},
        {"koi8-r but one box-drawing glyph", [](Font& f) { f.with("koi8-r").without(0x2500); }, "koi8-r", true},
        {"koi8-r but every sign beyond ASCII",
         [](Font& f) {
             f.with("koi8-r");
             for (char32_t c = 0x80; c < 0x10000; ++c)
                 if (t1xlfd::characterKind(c) == t1xlfd::CharacterKind::Other) f.without(c);
         },
         "koi8-r", true},
        {"koi8-r but the letter yo", [](Font& f) { f.with("koi8-r").without(0x0451); }, "koi8-r", false},
        {"Latin-1 but the superior figures", [](Font& f) { f.with("iso8859-1").without(0xB9).without(0xB2); },
         "iso8859-1", true},
        {"Latin-1 but the ordinal indicators and micro sign",
         [](Font& f) { f.with("iso8859-1").without(0xAA).without(0xBA).without(0xB5); }, "iso8859-1", true},
        {"Latin-1 but the digit 7", [](Font& f) { f.with("iso8859-1").without('7'); }, "iso8859-1", false},
        {"Latin-1 but the tilde", [](Font& f) { f.with("iso8859-1").without('~'); }, "iso8859-1", false},
        {"Latin-1 but the space", [](Font& f) { f.with("iso8859-1").without(' '); }, "iso8859-1", false},
        {"adobe-standard but quoteright", [](Font& f) { f.with("adobe-standard").withoutName("quoteright"); },
         "adobe-standard", true},
        {"adobe-symbol but one symbol", [](Font& f) { f.with("adobe-symbol").withoutName("therefore"); },
         "adobe-symbol", false},
        {"adobe-dingbats but one dingbat", [](Font& f) { f.with("adobe-dingbats").withoutName("a1"); },
         "adobe-dingbats", false},
        {"dec-special but one line-drawing glyph", [](Font& f) { f.with("dec-special").without(0x2500); },
         "dec-special", false},
        {"ASCII only: no jisx0201 (half-width katakana count)",
         [](Font& f) {
             for (char32_t c = 0x20; c < 0x7F; ++c) f.codePoints->set(c);
         },
         "jisx0201.1976-0", false},
        {"Latin-1 without controls, no-break space, soft hyphen", [](Font& f) { f.with("iso8859-1"); }, "iso8859-1",
         true},
        {"Latin-1 but e acute", [](Font& f) { f.with("iso8859-1").without(0xE9); }, "iso8859-1", false},
        {"Latin-1, no Unicode charmap",
         [](Font& f) {
             f.with("iso8859-1");
             f.facts.mapsAnyGlyphToUnicode = false;
         },
         "iso8859-1", false},
        {"Latin-1 is not Latin-2", [](Font& f) { f.with("iso8859-1"); }, "iso8859-2", false},
        {"ASCII covers ascii-0", [](Font& f) { f.with("ascii-0"); }, "ascii-0", true},
        {"dec-special asks nothing above 0x7F", [](Font& f) { f.with("dec-special"); }, "dec-special", true},
        {"all names of adobe-standard", [](Font& f) { f.with("adobe-standard"); }, "adobe-standard", true},
        {"adobe-standard but germandbls", [](Font& f) { f.with("adobe-standard").withoutName("germandbls"); },
         "adobe-standard", false},
        {"adobe-standard but space", [](Font& f) { f.with("adobe-standard").withoutName("space"); }, "adobe-standard",
         false},
        {"adobe-standard by code points only", [](Font& f) { f.with("iso8859-1").with("microsoft-cp1252"); },
         "adobe-standard", false},
        {"adobe-symbol without a Unicode charmap",
         [](Font& f) {
             f.with("adobe-symbol");
             f.facts.mapsAnyGlyphToUnicode = false;
         },
         "adobe-symbol", true},
        {"any Unicode glyph: iso10646-1", [](Font& f) { f.codePoints->set('A'); }, "iso10646-1", true},
        {"no Unicode charmap: no iso10646-1", [](Font& f) { f.facts.mapsAnyGlyphToUnicode = false; }, "iso10646-1",
         false},
        {"own encoding vector: adobe-fontspecific", [](Font& f) { f.facts.hasOwnEncodingVector = true; },
         "adobe-fontspecific", true},
        {"StandardEncoding: no adobe-fontspecific", [](Font& f) { f.with("adobe-standard").with("iso8859-1"); },
         "adobe-fontspecific", false},
    };
    expectListedAsTheCasesSay(cases, systemEncodings());
}

// A font of one script: every letter of that script, the digits and the space, and no other
// letters or ASCII signs than those of the encoding's script.
void addScript(Font& f, const char* encoding, std::string_view script) {
    f.codePoints->set(' ');
    for (char32_t c = '0'; c <= '9'; ++c) f.codePoints->set(c);
    const auto& e = entry(systemEncodings(), encoding);
    for (unsigned code = 0; code < 256; ++code)
        if (e.cell[code] != 0 && t1xlfd::letterScript(e.cell[code]) == script) f.codePoints->set(e.cell[code]);
}

// Text encodings of a script other than Latin list a font that shows that script's letters,
// the digits and the space, whatever it lacks of the Latin letters and the ASCII signs; a
// Latin font is never listed under them for its ASCII. Each case lists one font under one
// encoding, or not.
TEST(Coverage, FontsOfOneScript) {
    const auto hebrew = [](Font& f) { addScript(f, "iso8859-8", "Hebrew"); };
    const CoverageCase cases[] = {
        {"Hebrew letters, digits, space", hebrew, "iso8859-8", true},
        {"Hebrew but final kaf", [&](Font& f) { hebrew(f), f.without(0x05DA); }, "iso8859-8", false},
        {"Hebrew but the digit 5", [&](Font& f) { hebrew(f), f.without('5'); }, "iso8859-8", false},
        {"Hebrew but the space", [&](Font& f) { hebrew(f), f.without(' '); }, "iso8859-8", false},
        {"Hebrew without the Yiddish ligatures of cp1255", hebrew, "microsoft-cp1255", false},
        {"Hebrew with the Yiddish ligatures",
         [&](Font& f) {
             hebrew(f);
             for (char32_t c = 0x05F0; c <= 0x05F2; ++c) f.codePoints->set(c);
         },
         "microsoft-cp1255", true},
        {"Hebrew is not Latin-1", hebrew, "iso8859-1", false},
        {"Cyrillic of koi8-r", [](Font& f) { addScript(f, "koi8-r", "Cyrillic"); }, "koi8-r", true},
        {"Cyrillic of koi8-r but the letter yo", [](Font& f) { addScript(f, "koi8-r", "Cyrillic"), f.without(0x0451); },
         "koi8-r", false},
        {"Cyrillic of koi8-r lacks iso8859-5's Serbian letters", [](Font& f) { addScript(f, "koi8-r", "Cyrillic"); },
         "iso8859-5", false},
        {"Greek of iso8859-7", [](Font& f) { addScript(f, "iso8859-7", "Greek"); }, "iso8859-7", true},
        {"Latin-1 is not Hebrew", [](Font& f) { f.with("iso8859-1").with("ascii-0"); }, "iso8859-8", false},
        {"Latin-1 is not koi8-r", [](Font& f) { f.with("iso8859-1"); }, "koi8-r", false},
        {"Latin-1 is not Greek", [](Font& f) { f.with("iso8859-1"); }, "iso8859-7", false},
        {"cp437's few Greek letters make no script of its own", [](Font& f) { addScript(f, "ibm-cp437", "Greek"); },
         "ibm-cp437", false},
    };
    expectListedAsTheCasesSay(cases, systemEncodings());
    const CoverageCase strict[] = {{"Hebrew alone under --strict", hebrew, "iso8859-8", false}};
    expectListedAsTheCasesSay(strict, strictSystemEncodings());
}

// --strict: every code of every encoding, as the text rule asks of encodings for symbols.
TEST(Coverage, StrictAsksForEveryCode) {
    // The fonts lacking a box-drawing glyph, a superior figure or quoteright are listed under the
    // default rule and must not be here. The no-break space and the soft hyphen make no difference
    // even now, because their cells are 0 and so they are not among the required codes.
    const CoverageCase cases[] = {
        {"all of koi8-r", [](Font& f) { f.with("koi8-r"); }, "koi8-r", true},
        {"koi8-r but one box-drawing glyph", [](Font& f) { f.with("koi8-r").without(0x2500); }, "koi8-r", false},
        {"Latin-1 but the superior one", [](Font& f) { f.with("iso8859-1").without(0xB9); }, "iso8859-1", false},
        {"Latin-1 but no-break space and soft hyphen, which need none",
         [](Font& f) { f.with("iso8859-1").without(0xA0).without(0xAD); }, "iso8859-1", true},
        {"adobe-standard but quoteright", [](Font& f) { f.with("adobe-standard").withoutName("quoteright"); },
         "adobe-standard", false},
    };
    expectListedAsTheCasesSay(cases, strictSystemEncodings());
}

TEST(Coverage, UnknownGlyphNamesMarkNothing) {
    const EncodingSet& set = systemEncodings();
    t1xlfd::GlyphNameSet names;
    set.markGlyphName("t1xlfd.no.such.glyph", names);
    set.markGlyphName("", names);
    EXPECT_TRUE(names.none());
    set.markGlyphName("germandbls", names);
    ASSERT_EQ(names.count(), 1u);
    EXPECT_TRUE(names.test(*set.glyphNameIndex("germandbls")));
    for (std::uint16_t i = 0; i < set.glyphNameCount(); ++i)
        ASSERT_EQ(set.glyphNameIndex(set.glyphName(i)), i) << set.glyphName(i);
}

// The reader marks a glyph by the glyph list slot it already looked up; that must mark what
// a lookup by name marks, also for asked names outside the list (variants, hex names, a
// folder's own names), which only the name can find.
TEST(Coverage, MarkingByGlyphListSlotMarksWhatMarkingByNameMarks) {
    testing_support::TempDir dir;
    dir.write("odd.enc",
              "STARTENCODING t1xlfdtest-odd\nSTARTMAPPING postscript\n"
              "0x41 Zhe.alt\n0x42 uni0416\n0x43 t1xlfdOwnGlyph\n0x44 germandbls\nENDMAPPING\nENDENCODING\n");
    dir.write("encodings.dir", "1\nt1xlfdtest-odd odd.enc\n");
    const EncodingSet odd = EncodingSet::loadForFolder(dir.path());
    ASSERT_TRUE(odd.find("t1xlfdtest-odd"));
    const char* probes[] = {"Zhe.alt",
                            "uni0416",
                            "t1xlfdOwnGlyph",
                            "germandbls",
                            "Zhe",
                            "germandbls.sc",
                            "uni0417",
                            "u0416",
                            "A",
                            "a1",
                            ".notdef",
                            "",
                            "t1xlfd.no.such.glyph"};
    for (const EncodingSet* set : {&systemEncodings(), &odd}) {
        std::vector<std::string> names(std::begin(probes), std::end(probes));
        for (std::uint16_t i = 0; i < set->glyphNameCount(); ++i) names.emplace_back(set->glyphName(i));
        for (const std::string& name : names) {
            t1xlfd::GlyphNameSet byName, bySlot;
            set->markGlyphName(name, byName);
            set->markGlyphName(name, t1xlfd::readGlyphName(name).slot, bySlot);
            EXPECT_EQ(bySlot, byName) << name;
        }
    }
    for (const char* name : {"Zhe.alt", "uni0416", "t1xlfdOwnGlyph", "germandbls"}) {
        t1xlfd::GlyphNameSet marked;
        odd.markGlyphName(name, t1xlfd::readGlyphName(name).slot, marked);
        EXPECT_EQ(marked.count(), 1u) << name;
    }
}

using testing_support::inCi;

TEST(Coverage, AgreesWithFreeTypeAndLibfontencOnInstalledFonts) {
    const testing_support::FontSelection selection = testing_support::fontsToCompare();
    std::printf("%s\n", selection.description().c_str());
    const std::vector<std::string> fonts = selection.all();
    if (fonts.empty()) {
        if (inCi()) FAIL() << "no Type 1 fonts installed";
        GTEST_SKIP() << "no Type 1 fonts installed";
    }
    std::map<std::string, EncodingSet> byFolder;
    t1xlfd::testing::FreeTypeView view;
    long compared = 0, listedCount = 0, mismatches = 0;
    int fontsCompared = 0, unopened = 0;
    std::map<std::string, int> listedByEncoding;
    long blankByKind[4] = {};       // codes of listed entries that show no glyph, by CharacterKind
    long blankInScriptEntries = 0;  // of those, in entries listed for a script's letters alone
    for (const std::string& path : fonts) {
        const std::string folder = std::filesystem::path(path).parent_path().string();
        auto it = byFolder.find(folder);
        if (it == byFolder.end()) it = byFolder.emplace(folder, EncodingSet::loadForFolder(folder)).first;
        const EncodingSet& set = it->second;
        const auto reference = t1xlfd::testing::referenceCoverage(path, set);
        if (!reference || !t1xlfd::testing::describeWithFreeType(path, set, view)) {
            ++unopened;
            continue;
        }
        ++fontsCompared;
        const auto mine = set.covered(*view.codePoints, view.glyphNames, view.facts);
        for (std::size_t i = 0; i < set.size(); ++i) {
            ++compared;
            if ((*reference)[i]) {
                ++listedCount;
                ++listedByEncoding[set[i].name];
            }
            if (mine.test(i) != (*reference)[i]) {
                ++mismatches;
                ADD_FAILURE() << path << " " << set[i].name << ": check says " << mine.test(i) << ", the server "
                              << (*reference)[i];
            }
            if (!mine.test(i) || set[i].lookup == Lookup::AnyUnicode || set[i].lookup == Lookup::FontSpecific) continue;
            // What FreeType says the font lacks, in an entry the index has: never a letter, a
            // digit or ASCII, and nothing at all in an encoding for symbols; in an encoding of
            // a script other than Latin, where the font lacks some of those, never a letter of
            // that script, a digit or the space.
            const auto blank = t1xlfd::blankCodes(set[i], *view.codePoints, view.glyphNames);
            bool textRuleHolds = true;
            for (unsigned code = 0; code < 256; ++code)
                textRuleHolds =
                    textRuleHolds && !(blank.test(code) && set[i].kind[code] != t1xlfd::CharacterKind::Other);
            for (unsigned code = 0; code < 256; ++code) {
                if (!blank.test(code)) continue;
                const auto kind = set[i].kind[code];
                ++blankByKind[static_cast<int>(kind)];
                if (textRuleHolds) {
                    EXPECT_FALSE(set[i].forSymbols) << path << " " << set[i].name << " code " << code;
                    continue;
                }
                ++blankInScriptEntries;
                const char32_t c = characterOf(set, set[i], code);
                EXPECT_TRUE(!set[i].script.empty() && kind != t1xlfd::CharacterKind::Digit && c != U' ' &&
                            t1xlfd::letterScript(c) != set[i].script)
                    << path << " " << set[i].name << " code " << code;
            }
        }
    }
    std::printf(
        "[ figures  ] %d fonts (%d not opened by FreeType) x encodings: %ld compared, %ld listed, "
        "%ld disagree\n",
        fontsCompared, unopened, compared, listedCount, mismatches);
    for (const auto& [name, count] : listedByEncoding) std::printf("[ figures  ]   %-20s %d\n", name.c_str(), count);
    std::printf(
        "[ figures  ] codes of listed entries that show no glyph: %ld letters, %ld digits, %ld ASCII, %ld other; "
        "%ld of them in entries listed for the letters of their script\n",
        blankByKind[1], blankByKind[2], blankByKind[3], blankByKind[0], blankInScriptEntries);
    // Files FreeType cannot open (groff's PostScript programs that derive a font from
    // another) are no fonts for the server either.
    EXPECT_GT(fontsCompared, 0);
}

}  // namespace

namespace {

// The share of letters, digits and ASCII among the codes each encoding asks for, and which
// of them exist for their symbols: the figures docs/encodings.md gives. The threshold must
// leave a clear gap on both sides.
TEST(EncodingTables, SymbolEncodingsStandApartByTheirShareOfLetters) {
    using t1xlfd::CharacterKind;
    const EncodingSet& set = systemEncodings();
    double lowestText = 100, highestSymbols = 0;
    std::printf("[ figures  ] %-20s %5s %7s %6s %5s %5s %8s\n", "encoding", "codes", "letters", "digits", "ascii",
                "other", "letter %");
    for (std::size_t i = 0; i < set.size(); ++i) {
        const auto& e = set[i];
        if (e.lookup == Lookup::AnyUnicode || e.lookup == Lookup::FontSpecific) continue;
        int count[4] = {}, asked = 0;
        for (unsigned code = 0; code < 256; ++code) {
            if (e.cell[code] == 0) continue;
            ++asked;
            ++count[static_cast<int>(e.kind[code])];
        }
        const double share = 100.0 * count[int(CharacterKind::Letter)] / asked;
        std::printf("[ figures  ] %-20s %5d %7d %6d %5d %5d %7.1f%s\n", e.name.c_str(), asked,
                    count[int(CharacterKind::Letter)], count[int(CharacterKind::Digit)],
                    count[int(CharacterKind::Ascii)], count[int(CharacterKind::Other)], share,
                    e.forSymbols ? "  symbols" : "");
        if (e.forSymbols)
            highestSymbols = std::max(highestSymbols, share);
        else
            lowestText = std::min(lowestText, share);
    }
    const double threshold = t1xlfd::kTextEncodingLetterPercent;
    EXPECT_LE(highestSymbols, threshold - 4);
    EXPECT_GE(lowestText, threshold + 4);
    for (const char* name : {"adobe-symbol", "adobe-dingbats", "dec-special", "jisx0201.1976-0"})
        EXPECT_TRUE(entry(set, name).forSymbols) << name;
    for (const char* name : {"koi8-r", "iso8859-8", "iso8859-1", "ibm-cp437", "adobe-standard", "microsoft-cp1255"})
        EXPECT_FALSE(entry(set, name).forSymbols) << name;
}

// The share of one script other than Latin among the letters beyond ASCII of each text
// encoding, and which encodings are of such a script: the figures docs/encodings.md gives.
// The threshold must leave a clear gap on both sides.
TEST(EncodingTables, EncodingsOfOneScriptStandApartByTheirShareOfItsLetters) {
    const EncodingSet& set = systemEncodings();
    double lowestOfAScript = 100, highestOthers = 0;
    std::printf("[ figures  ] %-20s %8s %-10s %7s %8s %8s\n", "encoding", "letters", "script", "of it", "script %",
                "asked");
    for (std::size_t i = 0; i < set.size(); ++i) {
        const auto& e = set[i];
        if (e.lookup == Lookup::AnyUnicode || e.lookup == Lookup::FontSpecific || e.forSymbols) continue;
        std::map<std::string_view, int> byScript;
        int beyondAscii = 0;
        for (unsigned code = 0; code < 256; ++code) {
            if (e.cell[code] == 0 || e.kind[code] != t1xlfd::CharacterKind::Letter) continue;
            const char32_t c = characterOf(set, e, code);
            if (c <= 0x7F) continue;
            ++beyondAscii;
            ++byScript[t1xlfd::letterScript(c)];
        }
        std::string_view most;
        for (const auto& [script, n] : byScript)
            if (script != "Latin" && script != "Common" && (most.empty() || n > byScript[most])) most = script;
        const double share = beyondAscii == 0 || most.empty() ? 0 : 100.0 * byScript[most] / beyondAscii;
        std::printf("[ figures  ] %-20s %8d %-10s %7d %7.1f %8d\n", e.name.c_str(), beyondAscii,
                    std::string(most.empty() ? "-" : most).c_str(), most.empty() ? 0 : byScript[most], share,
                    int(e.scriptRequiredCount));
        EXPECT_EQ(e.script, share >= t1xlfd::kScriptLetterPercent ? most : std::string_view()) << e.name;
        if (e.script.empty())
            highestOthers = std::max(highestOthers, share);
        else
            lowestOfAScript = std::min(lowestOfAScript, share);
    }
    const double threshold = t1xlfd::kScriptLetterPercent;
    EXPECT_LE(highestOthers, threshold - 10);
    EXPECT_GE(lowestOfAScript, threshold + 10);
    const std::pair<const char*, std::string_view> scripts[] = {
        {"iso8859-8", "Hebrew"}, {"microsoft-cp1255", "Hebrew"}, {"koi8-r", "Cyrillic"}, {"iso8859-5", "Cyrillic"},
        {"iso8859-7", "Greek"},  {"iso8859-6", "Arabic"},        {"tis620-2", "Thai"},   {"iso8859-1", ""},
        {"ibm-cp437", ""},       {"adobe-standard", ""},         {"viscii1.1-1", ""},
    };
    for (const auto& [name, script] : scripts) EXPECT_EQ(entry(set, name).script, script) << name;
}

}  // namespace
