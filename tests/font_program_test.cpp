// The whole-font reader: the cipher skip against the serial step, made-up fonts in every
// container, each reason for rejecting a font, and agreement with FreeType on every Type 1
// font installed.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <gtest/gtest.h>

#include "tempdir.hpp"

#include "eexec.hpp"
#include "font_program.hpp"
#include "installed_fonts.hpp"
#include "type1_builder.hpp"

namespace {

using namespace t1xlfd;
using namespace t1xlfd::testing;
using Bytes = std::vector<unsigned char>;

// Checks readFontProgram and its helpers against plainer computations and against FreeType. A font
// is built from a Type1Recipe, put together by hand from PFB segments or loaded from disk; readAll
// runs the reader over its bytes and gathers the callbacks in a Seen, and expectAgreesWithFreeType
// opens the same bytes with FreeType and compares acceptance, glyph order, encoding and font name.
// Cipher and charstring tests call the lower-level functions directly. The tests share constants
// and no changing state, but the font name in Seen's program is a view into the font's bytes, so
// these must outlive it.
struct Seen {
    std::vector<std::string> glyphs;
    std::map<int, std::string> encoding;
    FontProgram program{};
    const char* reason = nullptr;
};

// The Seen travels through the visitor as its untyped context pointer, since the callbacks are
// plain functions that can capture nothing. Glyph names are copied in the order reported, repeats
// included; an encoding entry overwrites an earlier one for the same code. A null reason
// afterwards means that the font was read.
Seen readAll(const Bytes& file) {
    Seen seen;
    FontVisitor visitor{
        &seen, [](void* c, std::string_view name) { static_cast<Seen*>(c)->glyphs.emplace_back(name); },
        [](void* c, int code, std::string_view name) { static_cast<Seen*>(c)->encoding[code] = std::string(name); }};
    seen.reason = readFontProgram(file, visitor, seen.program).what;
    return seen;
}

// ---------------------------------------------------------------- cipher

TEST(EexecSkip, EqualsSerialStepForAllShortLengthsAndKeys) {
    std::mt19937 random(12345);
    Bytes data(300);
    for (auto& b : data) b = static_cast<unsigned char>(random());
    for (std::uint16_t key :
         {std::uint16_t{55665}, std::uint16_t{4330}, std::uint16_t{0}, std::uint16_t{65535}, std::uint16_t{31337}}) {
        // Lengths from 0 to 300 leave every remainder a step of 16 or 32 bytes can have, several
        // times over, and include the skip of nothing.
        for (std::size_t n = 0; n <= data.size(); ++n) {
            ASSERT_EQ(skipKey(key, data.data(), n), skipKeySerial(key, data.data(), n)) << "key " << key << " n " << n;
        }
    }
}

TEST(EexecSkip, EqualsSerialStepOverLongRunsAndOddOffsets) {
    std::mt19937 random(777);
    Bytes data(1 << 20);
    for (auto& b : data) b = static_cast<unsigned char>(random());
    for (std::size_t offset : {0, 1, 15, 31}) {
        // 4095 and 1000003 are odd, so a tail is left after whole steps of any even width; 65536
        // leaves none for steps of 16 or 32. The longest run at the largest offset ends at
        // 1000034, inside the 1048576 bytes of data.
        for (std::size_t n : {std::size_t{4095}, std::size_t{65536}, std::size_t{1000003}}) {
            EXPECT_EQ(skipKey(55665, data.data() + offset, n), skipKeySerial(55665, data.data() + offset, n))
                << offset << " " << n;
        }
    }
    const Bytes ones(100000, 0xFF);
    EXPECT_EQ(skipKey(1, ones.data(), ones.size()), skipKeySerial(1, ones.data(), ones.size()));
}

// The bytes in front of a skip may be read but must count for nothing; each buffer holds
// exactly those bytes and the skipped ones, so that the sanitizer builds see a read beyond.
TEST(EexecSkip, BytesInFrontOfASkipCountForNothing) {
    std::mt19937 random(2024);
    for (std::size_t room = 0; room <= 33; ++room) {
        // With room and n both 0 the buffer is empty and its data() may be null, so this pair also
        // checks that nothing is read through the pointer.
        for (std::size_t n = 0; n <= 70; ++n) {
            Bytes buffer(room + n);
            for (auto& b : buffer) b = static_cast<unsigned char>(random());
            const unsigned char* data = buffer.data() + room;
            for (std::uint16_t key : {std::uint16_t{55665}, std::uint16_t{4330}, std::uint16_t{65535}}) {
                // The fourth argument tells skipKey how many bytes in front of data it may load.
                // The serial step is not told of them, so the results agree only if those random
                // bytes have no part in the key.
                ASSERT_EQ(skipKey(key, data, n, room), skipKeySerial(key, data, n))
                    << "key " << key << " n " << n << " room " << room;
            }
        }
    }
}

TEST(EexecSkip, BlockDecryptEqualsSerialStepForEveryLengthAndKey) {
    std::mt19937 random(4242);
    Bytes data(kDecryptBlock);
    for (std::uint16_t key : {std::uint16_t{55665}, std::uint16_t{4330}, std::uint16_t{0}, std::uint16_t{65535},
                              std::uint16_t{255}, std::uint16_t{31337}}) {
        for (int round = 0; round < 50; ++round) {
            for (auto& b : data) b = static_cast<unsigned char>(random());
            if (round == 0) std::fill(data.begin(), data.end(), 0xFF);
            for (std::size_t n = 0; n <= kDecryptBlock; ++n) {
                // Both outputs start as 0xEE and the whole blocks are compared: for n = 3, bytes 0
                // to 2 must be decrypted and the rest of got must still be 0xEE.
                Bytes expected(kDecryptBlock, 0xEE);
                Bytes got(kDecryptBlock, 0xEE);
                // decryptByte moves r on with each byte, so after the loop it is the key for byte
                // n. decryptBlock must return that same key, or a caller could not go on with the
                // next block; for n = 0 it is the key passed in.
                std::uint16_t r = key;
                for (std::size_t i = 0; i < n; ++i) expected[i] = decryptByte(data[i], r);
                ASSERT_EQ(decryptBlock(key, data.data(), n, got.data()), r) << "key " << key << " n " << n;
                ASSERT_EQ(got, expected) << "key " << key << " n " << n;  // nothing written past n
            }
        }
    }
}

TEST(EexecSkip, DecryptInvertsTheBuildersEncryption) {
    const std::string plain = "dup /Private 8 dict";
    const std::string cipher = eexecEncrypt(plain, kEexecKey);
    // Decrypting starts from the key the builder encrypted with and takes the bytes in order, each
    // once, since the key for a byte depends on the ciphertext in front of it.
    std::uint16_t r = kEexecKey;
    std::string back;
    for (unsigned char c : cipher) back += static_cast<char>(decryptByte(c, r));
    EXPECT_EQ(back, plain);
}

// ---------------------------------------------------------------- FreeType on bytes

struct FreeTypeView {
    FT_Error error = 0;
    std::vector<std::string> glyphs;  // by index
    std::vector<FT_Encoding> charmaps;
    std::map<int, std::string> custom;  // FT_ENCODING_ADOBE_CUSTOM code -> glyph name
    std::string postscriptName;         // the font's /FontName as FreeType keeps it
};

// Each call opens and closes a FreeType library of its own, so no state passes from one font to
// the next. FT_New_Memory_Face does not copy the bytes: file must stay in place until
// FT_Done_Face. Names and charmaps belong to the face, so they are copied into the view before
// that. When error is not 0 the other members stay empty.
FreeTypeView freetypeOpen(const Bytes& file) {
    FreeTypeView view;
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) std::abort();
    FT_Face face;
    view.error = FT_New_Memory_Face(library, file.data(), static_cast<FT_Long>(file.size()), 0, &face);
    if (view.error == 0) {
        if (const char* name = FT_Get_Postscript_Name(face)) view.postscriptName = name;
        for (FT_Long i = 0; i < face->num_glyphs; ++i) {
            char name[512];
            FT_Get_Glyph_Name(face, static_cast<FT_UInt>(i), name, sizeof name);
            view.glyphs.emplace_back(name);
        }
        for (int i = 0; i < face->num_charmaps; ++i) {
            view.charmaps.push_back(face->charmaps[i]->encoding);
            if (face->charmaps[i]->encoding != FT_ENCODING_ADOBE_CUSTOM) continue;
            // FT_Get_Char_Index looks in the active charmap, so the custom one has to be selected
            // first.
            FT_Set_Charmap(face, face->charmaps[i]);
            for (int code = 0; code < 256; ++code) {
                const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
                // Index 0 is FreeType's answer for a code without a glyph, and also /.notdef's
                // place, so a code that leads to /.notdef is left out of custom.
                if (index != 0) view.custom[code] = view.glyphs[index];
            }
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return view;
}

// FreeType's glyph order from the font's own: /.notdef swapped to index 0, or added there
// with the old first glyph moved to the end.
std::vector<std::string> asFreeTypeOrders(std::vector<std::string> names) {
    if (names.empty()) return names;
    const auto notdef = std::find(names.begin(), names.end(), ".notdef");
    // Without /.notdef the order B, A becomes .notdef, A, B. The first name has to be appended
    // before it is overwritten.
    if (notdef == names.end()) {
        names.push_back(names[0]);
        names[0] = ".notdef";
    } else {
        // A, .notdef, B becomes .notdef, A, B: only the two change places. A /.notdef already in
        // front is swapped with itself.
        std::iter_swap(names.begin(), notdef);
    }
    return names;
}

FT_Encoding expectedCharmap(EncodingKind kind) {
    switch (kind) {
        case EncodingKind::Standard:
            return FT_ENCODING_ADOBE_STANDARD;
        case EncodingKind::Expert:
            return FT_ENCODING_ADOBE_EXPERT;
        case EncodingKind::IsoLatin1:
            return FT_ENCODING_ADOBE_LATIN_1;
        case EncodingKind::Own:
            return FT_ENCODING_ADOBE_CUSTOM;
        case EncodingKind::None:
            break;
    }
    return FT_ENCODING_NONE;
}

// What FreeType's custom charmap shows of an own encoding: codes whose name is a glyph.
std::map<int, std::string> reachable(const Seen& seen) {
    // An entry that leads code 7 to a glyph "missing" drops out, since FreeType finds no glyph
    // index for it, while 200 to uni0041 stays if the font has that glyph. The reader already
    // leaves out entries for /.notdef; otherwise they could be kept here and have no counterpart
    // in FreeTypeView.custom.
    std::map<int, std::string> out;
    for (const auto& [code, name] : seen.encoding) {
        if (std::find(seen.glyphs.begin(), seen.glyphs.end(), name) != seen.glyphs.end()) out[code] = name;
    }
    return out;
}

// Compares in steps: first whether both accept the font, and only then what they found. If both
// refuse it the font counts as agreeing, and the reader's reason is not compared with FreeType's
// error code. ASSERT_EQ returns from this function alone, so a caller goes on to its next font.
// What FreeType presents differently is converted first: glyph order by asFreeTypeOrders, the
// encoding by reachable, the name by the cut below.
void expectAgreesWithFreeType(const Bytes& file, const std::string& label) {
    const Seen seen = readAll(file);
    const FreeTypeView ft = freetypeOpen(file);
    ASSERT_EQ(seen.reason == nullptr, ft.error == 0)
        << label << ": reader says " << (seen.reason ? seen.reason : "ok") << ", FreeType error " << ft.error;
    if (seen.reason != nullptr) return;
    EXPECT_EQ(asFreeTypeOrders(seen.glyphs), ft.glyphs) << label;
    EXPECT_EQ(seen.program.glyphs, static_cast<int>(seen.glyphs.size())) << label;
    const FT_Encoding charmap = expectedCharmap(seen.program.encoding);
    if (charmap != FT_ENCODING_NONE) {
        // The charmap is looked for anywhere in the list, because FreeType may offer others beside
        // it, such as a Unicode one made from the glyph names.
        EXPECT_NE(std::find(ft.charmaps.begin(), ft.charmaps.end(), charmap), ft.charmaps.end()) << label;
    }
    if (seen.program.encoding == EncodingKind::Own) {
        EXPECT_EQ(reachable(seen), ft.custom) << label;
    }
    // FreeType keeps the whole name; the reader's ends where an XLFD field must.
    const std::string_view whole = ft.postscriptName;
    // The name ends at the first space, control byte, byte from 0x7F up or PostScript delimiter:
    // Caf\xe9-Regular is expected as Caf. If there is none, nameEnd is the end and the whole name
    // counts.
    const auto nameEnd = std::find_if(whole.begin(), whole.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= ' ' || u >= 0x7F || std::string_view("()<>[]{}/%").find(c) != std::string_view::npos;
    });
    // At most 99 bytes are kept, so a name of 120 letters is expected as its first 99.
    const std::string_view expected = whole.substr(0, std::min<std::size_t>(nameEnd - whole.begin(), 99));
    EXPECT_EQ(seen.program.fontName, expected) << label;
    // A name found must lie inside the cleartext, as a view into it and not a copy elsewhere. An
    // empty name is left out, since its pointer need not point there.
    if (!seen.program.fontName.empty()) {
        EXPECT_GE(seen.program.fontName.data(), reinterpret_cast<const char*>(seen.program.cleartext.data())) << label;
        EXPECT_LE(seen.program.fontName.data() + seen.program.fontName.size(),
                  reinterpret_cast<const char*>(seen.program.cleartext.data() + seen.program.cleartext.size()))
            << label;
    }
}

// ---------------------------------------------------------------- made-up fonts

struct FixtureCase {
    const char* label;
    Type1Recipe recipe;
    EncodingKind encoding;
};

// Seven fonts in each of three containers, 21 in all. Each recipe starts as a copy of standard, so
// it keeps the container set for the round and changes only what its label tells. /.notdef stands
// second in standard, which makes the comparison with FreeType run through the swap in
// asFreeTypeOrders.
std::vector<FixtureCase> fixtureCases() {
    std::vector<FixtureCase> cases;
    for (Container c : {Container::Pfb, Container::PfaHex, Container::PfaBinary}) {
        Type1Recipe standard;
        standard.container = c;
        standard.glyphs = {"A", ".notdef", "B", "uni0041", "a.sc"};
        cases.push_back({"standard", standard, EncodingKind::Standard});

        Type1Recipe own = standard;
        // Code 66 is given twice and the later a.sc stands; code 7 names a glyph the font lacks.
        // So reachable leaves 65, 66 and 200 to compare with FreeType's custom charmap.
        own.ownEncoding = {{65, "A"}, {66, "B"}, {200, "uni0041"}, {66, "a.sc"}, {7, "missing"}};
        own.dashBarTokens = true;
        own.subrs = 0;
        cases.push_back({"own, -| tokens, no Subrs", own, EncodingKind::Own});

        Type1Recipe array = standard;
        array.encodingArray = {".notdef", "A", "B"};
        array.glyphs = {"B", "A"};  // no /.notdef: FreeType adds one
        cases.push_back({"array encoding, no .notdef", array, EncodingKind::Own});

        for (const char* named : {"ISOLatin1Encoding", "ExpertEncoding"}) {
            Type1Recipe n = standard;
            n.namedEncoding = named;
            cases.push_back({named, n, named[0] == 'I' ? EncodingKind::IsoLatin1 : EncodingKind::Expert});
        }
        Type1Recipe spaced = standard;
        spaced.afterEexec = " \t\r\n\n";
        spaced.hexLineLength = 0;
        spaced.binarySplits = {1, 2, 3, 50, 333};
        cases.push_back({"split segments, white space after eexec, one hex line", spaced, EncodingKind::Standard});

        Type1Recipe many = standard;
        many.glyphs.clear();
        for (int i = 0; i < 600; ++i) many.glyphs.push_back(testing_support::numbered("g", i));
        many.glyphs.push_back(".notdef");
        many.subrs = 300;
        cases.push_back({"600 glyphs, 300 subrs", many, EncodingKind::Standard});
    }
    // The number in each name is the recipe's place in the vector, 0 to 20. It is worked out from
    // addresses, so c has to refer to an element of the finished vector, not to a copy.
    for (auto& c : cases) c.recipe.fontName = std::string("Fixture") + std::to_string(&c - cases.data());
    return cases;
}

TEST(FontProgram, ReadsMadeUpFontsAsFreeTypeDoes) {
    for (const auto& c : fixtureCases()) {
        const std::string label =
            std::string(c.label) + testing_support::numbered(" in container ", int(c.recipe.container));
        const Bytes file = buildFont(c.recipe);
        const Seen seen = readAll(file);
        // The message is only put together when the check fails, and reason is then not null.
        ASSERT_EQ(seen.reason, nullptr) << label << ": " << seen.reason;
        EXPECT_EQ(seen.glyphs, c.recipe.glyphs) << label;
        EXPECT_EQ(seen.program.encoding, c.encoding) << label;
        EXPECT_EQ(seen.program.hasNotdef,
                  std::find(c.recipe.glyphs.begin(), c.recipe.glyphs.end(), ".notdef") != c.recipe.glyphs.end());
        // The cleartext has to reach from the first header line over the word eexec, and to stop
        // before the trailer that a Type 1 font closes with cleartomark.
        const std::string clear(seen.program.cleartext.begin(), seen.program.cleartext.end());
        EXPECT_TRUE(clear.starts_with("%!PS-AdobeFont-1.0: " + c.recipe.fontName)) << label;
        EXPECT_NE(clear.find("eexec"), std::string::npos) << label;
        EXPECT_EQ(clear.find("cleartomark"), std::string::npos) << label;
        expectAgreesWithFreeType(file, label);
    }
}

TEST(FontProgram, OwnEncodingKeepsTheLastEntryPerCode) {
    Type1Recipe recipe;
    // 66 is given twice and keeps C, the later one. Code 3 leads to /.notdef and is not reported,
    // so three of the five entries are left.
    recipe.ownEncoding = {{65, "A"}, {66, "B"}, {66, "C"}, {255, "D"}, {3, ".notdef"}};
    const Seen seen = readAll(buildFont(recipe));
    ASSERT_EQ(seen.reason, nullptr);
    EXPECT_EQ(seen.encoding, (std::map<int, std::string>{{65, "A"}, {66, "C"}, {255, "D"}}));
}

TEST(FontProgram, LongGlyphNameIsCut) {
    Type1Recipe recipe;
    recipe.glyphs = {".notdef", std::string(300, 'x')};
    const Seen seen = readAll(buildFont(recipe));
    ASSERT_EQ(seen.reason, nullptr);
    ASSERT_EQ(seen.glyphs.size(), 2u);
    EXPECT_EQ(seen.glyphs[1], std::string(kMaxGlyphName, 'x'));
}

// The end of a glyph name is looked for 16 bytes at a time: names of every length around
// that, and names holding bytes below ' ' that are no white space (a name goes on over
// them), bytes above 0x7F, or bytes one bit away from a delimiter, at every place of the first
// 20, in every container.
TEST(FontProgram, GlyphNamesOfEveryLengthAndOddBytesAsFreeTypeDoes) {
    for (Container c : {Container::Pfb, Container::PfaHex, Container::PfaBinary}) {
        Type1Recipe recipe;
        recipe.container = c;
        recipe.glyphs = {".notdef"};
        for (std::size_t length = 1; length <= 40; ++length) recipe.glyphs.push_back(std::string(length, 'g'));
        // Fifteen bytes at 20 places give 300 names, 341 with /.notdef and the 40 plain ones. Some
        // sit beside a delimiter: * is 0x2A and ( is 0x28, = is 0x3D and < is 0x3C, so a test that
        // masks one bit too many would end the name there.
        for (const char odd :
             {'\x01', '\x08', '\x0B', '\x1F', '\x7F', '\x80', '\xFF', '*', '=', '?', '|', '\\', '^', 'Y', '_'}) {
            for (std::size_t at = 0; at < 20; ++at) {
                // The 20 letters behind the number make every name longer than 20 bytes, so that
                // name[at] is inside it for at up to 19 and the odd byte is never the last.
                std::string name = testing_support::numbered("n", static_cast<int>(at)) + std::string(20, 'x');
                name[at] = odd;
                recipe.glyphs.push_back(name);
            }
        }
        const Bytes file = buildFont(recipe);
        const Seen seen = readAll(file);
        const std::string label = testing_support::numbered("container ", int(c));
        ASSERT_EQ(seen.reason, nullptr) << label << ": " << seen.reason;
        EXPECT_EQ(seen.glyphs, recipe.glyphs) << label;
        expectAgreesWithFreeType(file, label);
    }
}

// Procedures, strings, hex strings and comments are passed over 16 bytes at a time up to
// the bytes they act on: each such byte, and each way they nest, met at every place of a
// 16-byte step (the padding before it), in the private part and in the cleartext; some
// are left open on purpose; and names with control bytes. Reader and FreeType must agree
// on each.
TEST(FontProgram, ProceduresAndStringsAtEveryPlaceAsFreeTypeDoes) {
    const char* const bodies[] = {
        "{ 1 2 add { pop } if (a \\) b) <41 42> % {\n } bind",
        "{ (nested (parens) \\050 and \\( escapes) <4 1\t42 % c\n 43> {{}} }",
        "{ % a comment with ( { < inside\r 3 }",
        "(string with } and { and % inside)",
        "<0a 0B %x\n cD>",
        "{ (unclosed string } 1 2 }",
        "{ <41 not hex> }",
        "{ unclosed procedure ",
        "{ (a)} <42>} }",  // FreeType never looks at the byte after a string in a procedure
        "/name\1with\10control\37bytes\13/and\177more",  // bytes below ' ' (octal) that end no token
    };
    for (const char* body : bodies) {
        // Padding of 0 to 39 bytes moves the body through every place of a 16-byte step at least
        // twice: with 10 bodies and two places in the font, 800 fonts are compared.
        for (std::size_t pad = 0; pad < 40; ++pad) {
            const std::string line = "/Test " + std::string(pad, 'p') + " " + body + " def\n";
            Type1Recipe inPrivate;
            // Overriding the private part with the builder's own plain text, plus one line, leaves
            // the rest of the font as built. The line goes right behind the first dup begin, ahead
            // of what the dictionary holds.
            inPrivate.privateOverride = plainPrivate(inPrivate);
            const std::string begin = "dup begin\n";
            inPrivate.privateOverride.insert(inPrivate.privateOverride.find(begin) + begin.size(), line);
            Type1Recipe inClear;
            inClear.cleartextOverride = cleartext(inClear);
            inClear.cleartextOverride.insert(inClear.cleartextOverride.find("currentdict end"), line);
            for (const Type1Recipe& recipe : {inPrivate, inClear}) {
                const std::string label =
                    std::string(body) + testing_support::numbered(" after padding ", int(pad)) +
                    (recipe.cleartextOverride.empty() ? " in the private part" : " in the cleartext");
                // Only agreement is asked for. A body left open may make both refuse the font, and
                // that counts as a pass.
                expectAgreesWithFreeType(buildFont(recipe), label);
            }
        }
    }
}

// ---------------------------------------------------------------- reasons, irregular text

std::string pfbOf(const std::string& clear, const std::string& cipher) {
    // A PFB in three segments: type 1 for text, type 2 for the encrypted bytes and type 3, the end
    // marker. The lengths come from the strings themselves, so the container is well formed and a
    // refusal must come from the content.
    return pfbSegment(1, clear) + pfbSegment(2, cipher) + pfbSegmentHeader(3, 0);
}

Bytes bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// abcd stands for the four random bytes that open an eexec part, so body begins with the fifth
// decrypted byte. The result is binary, not hex.
std::string privateWith(const std::string& body) { return eexecEncrypt("abcd" + body, 55665); }

const std::string kClear = cleartext(Type1Recipe{});
const std::string kGlyph = encryptedCharstring("\x8b\xf8\x88\x0d\x0e");
const std::string kGlyphLen = std::to_string(kGlyph.size());

// FreeType reads the four random bytes that open the private part as spaces, whatever they
// decrypt to: bytes that would open a string, a comment or a procedure change nothing.
TEST(FontProgram, LeadingRandomBytesReadAsSpacesWhateverTheyDecryptTo) {
    // The last prefix is built with a count, because a literal of zero bytes would be taken as an
    // empty string.
    const std::string prefixes[] = {
        "abcd", "((((", "%%%%", "{{{{", "<<<<", "))}]", "/ab/", "\\\\\\\\", std::string(4, '\0')};
    for (Container c : {Container::Pfb, Container::PfaHex}) {
        for (const std::string& prefix : prefixes) {
            Type1Recipe recipe;
            recipe.container = c;
            // substr(4) takes off the builder's own four leading bytes, so that the prefix
            // replaces them and everything behind keeps its place.
            recipe.privateOverride = prefix + plainPrivate(recipe).substr(4);
            const Bytes file = buildFont(recipe);
            const std::string label = "random bytes \"" + prefix + "\"";
            const Seen seen = readAll(file);
            EXPECT_EQ(seen.reason, nullptr) << label;
            EXPECT_EQ(seen.glyphs, recipe.glyphs) << label;
            expectAgreesWithFreeType(file, label);
        }
    }
}

// /CharStrings entries as the fast paths do not take them: FreeType's token steps decide.
// Each layout writes the entry of one glyph; the entries stand at every offset of a
// decryption block, so that each may be cut where a piece of decrypted text ends.
TEST(FontProgram, CharStringsWrittenIrregularlyAsFreeTypeDoes) {
    char octal[16];
    // to_chars writes no closing zero, so the digits are the range from octal to end. PostScript
    // reads 8#11 as 9, and the reader must take a number in this form as a length as well.
    const auto [end, error] = std::to_chars(octal, octal + sizeof octal, kGlyph.size(), 8);
    ASSERT_EQ(error, std::errc{});
    const std::string len = kGlyphLen;
    const std::string radix = "8#" + std::string(octal, end);
    struct Layout {
        const char* label;
        // A plain function pointer: the lambdas capture nothing and reach kGlyph as a global,
        // while the length and its radix form are locals of the test and have to be passed in.
        std::string (*entry)(const std::string& name, const std::string& len, const std::string& radix);
        std::vector<std::string> glyphs;  // empty: those written
    };
    const Layout layouts[] = {
        {"one space", [](auto& n, auto& l, auto&) { return "/" + n + " " + l + " RD " + kGlyph + " ND\n"; }, {}},
        {"runs of spaces",
         [](auto& n, auto& l, auto&) { return "/" + n + "    " + l + "   RD " + kGlyph + "   ND  \n\n"; },
         {}},
        {"tabs and CR", [](auto& n, auto& l, auto&) { return "\t/" + n + "\t" + l + "\tRD " + kGlyph + "\tND\r"; }, {}},
        {"a token a line",
         [](auto& n, auto& l, auto&) { return "/" + n + "\n" + l + "\nRD " + kGlyph + "\nND\n"; },
         {}},
        {"comments",
         [](auto& n, auto& l, auto&) { return "% glyph\n/" + n + " %x\n" + l + " RD " + kGlyph + " ND %y\n"; },
         {}},
        {"-| and |-", [](auto& n, auto& l, auto&) { return "/" + n + " " + l + " -| " + kGlyph + " |-\n"; }, {}},
        {"one line", [](auto& n, auto& l, auto&) { return "/" + n + " " + l + " -| " + kGlyph + " |- "; }, {}},
        {"glued", [](auto& n, auto& l, auto&) { return "/" + n + " " + l + " RD " + kGlyph + "ND"; }, {}},
        {"any word for RD",
         [](auto& n, auto& l, auto&) { return "/" + n + " " + l + " readstring " + kGlyph + " ND\n"; },
         {}},
        {"two words for ND",
         [](auto& n, auto& l, auto&) { return "/" + n + " " + l + " RD " + kGlyph + " noaccess ND\n"; },
         {}},
        {"radix length", [](auto& n, auto&, auto& r) { return "/" + n + " " + r + " RD " + kGlyph + " ND\n"; }, {}},
        {"CR LF", [](auto& n, auto& l, auto&) { return "/" + n + " " + l + " RD " + kGlyph + " ND\r\n"; }, {}},
        {"zeros before the length",
         [](auto& n, auto& l, auto&) { return "/" + n + " 000" + l + " RD " + kGlyph + " ND\n"; },
         {}},
        // "def" after a glyph ends /CharStrings.
        {"noaccess def",
         [](auto& n, auto& l, auto&) { return "/" + n + " " + l + " RD " + kGlyph + " noaccess def\n"; },
         {".notdef"}},
    };
    const std::vector<std::string> names = {".notdef", "A", "B", "ccedilla"};
    for (const Layout& layout : layouts) {
        for (std::size_t pad = 0; pad <= 32; ++pad) {
            // The dictionary declares 4 glyphs, as many as there are names. The spaces stand in
            // front of /CharStrings, so pad moves all four entries by the same amount.
            std::string body =
                "dup /Private 8 dict dup begin\n" + std::string(pad, ' ') + "/CharStrings 4 dict dup begin\n";
            for (const std::string& name : names) body += layout.entry(name, len, radix);
            body += "\nend\nend\nclosefile\n";
            const Bytes file = bytesOf(pfbOf(kClear, privateWith(body)));
            const std::string label = std::string(layout.label) + ", " + std::to_string(pad) + " spaces before";
            const Seen seen = readAll(file);
            EXPECT_EQ(seen.reason, nullptr) << label;
            // With noaccess def the first entry already ends the dictionary, so .notdef alone is
            // left; a layout without a list of its own must give all four names in order.
            EXPECT_EQ(seen.glyphs, layout.glyphs.empty() ? names : layout.glyphs) << label;
            expectAgreesWithFreeType(file, label);
        }
    }
}

// The /FontName of the cleartext dictionary, as an XLFD field takes it.
TEST(FontProgram, FontNameFromTheCleartext) {
    // This has to match the builder's line byte for byte: find would otherwise give npos, and
    // replace throws for a place past the end.
    const std::string line = "/FontName /Test-Regular def\n";
    // A longer key such as /FontNameX is not taken for /FontName, a string value is passed over in
    // favour of a later name, and of two names the first stands. A name also ends at a slash, so
    // /Glued/Next gives Glued.
    const struct {
        std::string text;  // in place of line
        std::string name;
    } cases[] = {
        {line, "Test-Regular"},
        {"/FontName\t\r\n/Tabbed def\n", "Tabbed"},
        {"/FontNameX /No def /FontName /Yes def\n", "Yes"},
        {"/FontName (NotAName) def /FontName /Second def\n", "Second"},
        {"/FontName/Glued/Next def\n", "Glued"},
        {"/FontName / def\n", ""},
        {"/FontName /" + std::string(120, 'N') + " def\n", std::string(99, 'N')},
        {"/FontName /Caf\xe9-Regular def\n", "Caf"},
        {"/FontName /First def /FontName /Second def\n", "First"},
        {"", ""},
    };
    for (Container c : {Container::Pfb, Container::PfaHex}) {
        for (const auto& [text, name] : cases) {
            Type1Recipe recipe;
            recipe.container = c;
            recipe.cleartextOverride = cleartext(recipe);
            recipe.cleartextOverride.replace(recipe.cleartextOverride.find(line), line.size(), text);
            const Bytes file = buildFont(recipe);  // the name is a view into it
            const Seen seen = readAll(file);
            EXPECT_EQ(seen.reason, nullptr) << text;
            EXPECT_EQ(seen.program.fontName, name) << text;
        }
    }
}

struct ReasonCase {
    const char* label;
    Bytes file;
    const char* reason;
};

// Each row is a damaged or odd font and the reason expected for it; a null reason marks one that
// looks wrong but must be read. Some rows cut or patch a whole font, others are written by hand
// with pfbOf and privateWith, so that the odd part lies just where the row puts it.
std::vector<ReasonCase> reasonCases() {
    const Bytes good = buildFont(Type1Recipe{});
    const std::string goodText(good.begin(), good.end());
    Type1Recipe pfa;
    pfa.container = Container::PfaHex;
    pfa.glyphs.clear();
    // 60 glyphs make the encrypted part long, so that a cut at seven tenths of its hex text falls
    // among the charstrings.
    for (int i = 0; i < 60; ++i) pfa.glyphs.push_back(testing_support::numbered("glyph", i));
    const Bytes goodPfa = buildFont(pfa);
    const std::string pfaText(goodPfa.begin(), goodPfa.end());
    const std::string eexecLine = "currentfile eexec\n";
    const std::string pfaHead = pfaText.substr(0, pfaText.find(eexecLine) + eexecLine.size());
    // Bytes 2 to 5 of a segment header are its length, lowest byte first. With 0x7f in byte 5 the
    // length is at least 0x7F000000, over 2 billion.
    std::string lying = goodText;
    lying[5] = '\x7f';  // first segment claims far more than the file holds
    std::string lyingBinary = goodText;
    // The second header starts behind the first one's 6 bytes and the cleartext, which for a
    // default recipe is kClear; its byte 5 is again the highest of the length.
    const std::size_t second = 6 + kClear.size();
    lyingBinary[second + 5] = '\x7f';
    Type1Recipe unterminated;
    unterminated.pfbEndMarker = false;
    const Bytes noTrailer = [] {
        const std::string clear = cleartext(Type1Recipe{});
        std::string s = pfbSegment(1, clear) + pfbSegment(2, eexecEncrypt(plainPrivate(Type1Recipe{}), 55665));
        return Bytes(s.begin(), s.end());
    }();
    const std::string chars = "dup /Private 8 dict dup begin /CharStrings 2 dict dup begin\n";

    // 99999 and 2147483647 run past the data; +N and -5 are no plain digits and get the same
    // reason; 4 is no longer than the default lenIV of 4, which leaves no charstring. A subroutine
    // numbered 5 does not fit an array of 1. A declared glyph count far above the real one does no
    // harm: 2147483647 with one glyph is read, while eight glyphs where 1 is declared are too
    // many.
    return {
        {"empty", {}, reason::kNotType1},
        {"text that is no font", bytesOf("hello world\n"), reason::kNotType1},
        {"PFB binary segment first", bytesOf(pfbSegment(2, kClear)), reason::kNotType1},
        {"%! alone", bytesOf("%!PS-Adobe-3.0 Resource-Font\n"), reason::kNotType1},
        {"short PFB header", bytesOf(std::string("\x80\x01\x10", 3)), reason::kNotType1},
        {"text segment past the end", bytesOf(lying), reason::kSegmentPastEnd},
        {"binary segment past the end", bytesOf(lyingBinary), reason::kSegmentPastEnd},
        {"binary segment is the last bytes", noTrailer, reason::kSegmentsUnterminated},
        {"PFB without binary segment", bytesOf(pfbSegment(1, kClear) + pfbSegment(1, "x") + pfbSegmentHeader(3, 0)),
         reason::kNoEexec},
        {"PFA without eexec", bytesOf("%!PS-AdobeFont-1.0: X\n/FontName /X def\n"), reason::kNoEexec},
        // FreeType looks for "eexec" only where nine more bytes follow its first letter.
        {"PFA ending right after eexec", bytesOf(pfaHead + " \n"), reason::kNoEexec},
        {"PFA with only white space after eexec", bytesOf(pfaHead + " \t\n\n\n\n\n"), reason::kEexecTruncated},
        {"PFA with two hex digits, read as binary", bytesOf(pfaHead + "ab\n\n\n\n\n"), reason::kNoCharStrings},
        {"PFB with 3 encrypted bytes", bytesOf(pfbOf(kClear, "abc")), reason::kEexecTruncated},
        {"PFA hex cut inside the charstrings",
         bytesOf(pfaText.substr(0, pfaHead.size() + (pfaText.find(std::string(64, '0')) - pfaHead.size()) * 7 / 10)),
         reason::kCharstringPastEnd},
        {"charstring length past the end",
         bytesOf(pfbOf(kClear, privateWith(chars + "/A 99999 RD " + kGlyph + " ND\nend end\n"))),
         reason::kCharstringPastEnd},
        {"charstring length near 2^31",
         bytesOf(pfbOf(kClear, privateWith(chars + "/A 2147483647 RD " + kGlyph + " ND\nend end\n"))),
         reason::kCharstringPastEnd},
        {"signed charstring length",
         bytesOf(pfbOf(kClear, privateWith(chars + "/A +" + kGlyphLen + " RD " + kGlyph + " ND\nend end\n"))),
         reason::kCharstringPastEnd},
        {"negative charstring length",
         bytesOf(pfbOf(kClear, privateWith(chars + "/A -5 RD " + kGlyph + " ND\nend end\n"))),
         reason::kCharstringPastEnd},
        {"subr length past the end",
         bytesOf(pfbOf(kClear, privateWith("dup /Private 8 dict dup begin /Subrs 1 array\ndup 0 500 RD xx NP\n"))),
         reason::kSubrPastEnd},
        {"subr index out of range",
         bytesOf(pfbOf(kClear, privateWith("dup /Private 8 dict dup begin /Subrs 1 array\ndup 5 " + kGlyphLen + " RD " +
                                           kGlyph + " NP\n" + "/CharStrings 1 dict dup begin /A " + kGlyphLen + " RD " +
                                           kGlyph + " ND\nend end closefile\n"))),
         reason::kBadSubrs},
        {"huge glyph count with few glyphs is fine",
         bytesOf(pfbOf(kClear, privateWith("dup /Private 8 dict dup begin /CharStrings 2147483647 dict dup begin\n/A " +
                                           kGlyphLen + " RD " + kGlyph + " ND\nend end closefile\n"))),
         nullptr},
        {"more glyphs than declared",
         bytesOf(pfbOf(kClear, privateWith([&] {
                           std::string s = "dup /Private 8 dict dup begin /CharStrings 1 dict dup begin\n";
                           for (int i = 0; i < 8; ++i)
                               s += testing_support::numbered("/g", i) + " " + kGlyphLen + " RD " + kGlyph + " ND\n";
                           return s + "end end closefile\n";
                       }()))),
         reason::kTooManyGlyphs},
        {"charstring not longer than lenIV",
         bytesOf(pfbOf(kClear, privateWith(chars + "/A 4 RD abcd ND\nend end closefile\n"))), reason::kBadCharStrings},
        // The glyphs after the first are read one after the other by the lean loop; its
        // checks are the fast path's.
        {"a later charstring not longer than lenIV",
         bytesOf(
             pfbOf(kClear, privateWith(chars + "/A " + kGlyphLen + " RD " + kGlyph + " ND\n/B " + kGlyphLen + " RD " +
                                       kGlyph + " ND\n/C 4 RD abcd ND\nend end closefile\n" + std::string(64, ' ')))),
         reason::kBadCharStrings},
        {"/CharStrings before /Private is not read",
         bytesOf(pfbOf(kClear, privateWith("/CharStrings 1 dict dup begin /A " + kGlyphLen + " RD " + kGlyph +
                                           " ND\nend closefile\n"))),
         reason::kNoCharStrings},
        {"empty /CharStrings", bytesOf(pfbOf(kClear, privateWith(chars + "end end closefile\n"))), reason::kNoGlyphs},
        {"no /CharStrings", bytesOf(pfbOf(kClear, privateWith("dup /Private 8 dict dup begin end closefile\n"))),
         reason::kNoCharStrings},
        {"unbalanced procedure", bytesOf(pfbOf(kClear, privateWith("dup /Private 8 dict dup begin /X { {\n"))),
         reason::kBadToken},
        {"endless noise without tokens", bytesOf(pfbOf(kClear, privateWith(std::string(100000, ' ')))),
         reason::kNoCharStrings},
        {"encoding code out of range",
         bytesOf(pfbOf("%!PS-AdobeFont-1.0: X\n/Encoding 256 array\ndup 300 /A put\nreadonly def\n", privateWith(""))),
         reason::kBadEncoding},
        {"encoding array holding a number",
         bytesOf(pfbOf("%!PS-AdobeFont-1.0: X\n/Encoding [ /A 5 ] def\n", privateWith(""))), reason::kBadEncoding},
        {"negative encoding size is no array to FreeType",
         bytesOf(pfbOf(kClear.substr(0, kClear.find("/Encoding")) + "/Encoding -3 array\n" +
                           kClear.substr(kClear.find("/FontBBox")),
                       privateWith("dup /Private 8 dict dup begin /CharStrings 1 dict dup begin /A " + kGlyphLen +
                                   " RD " + kGlyph + " ND\nend end closefile\n"))),
         nullptr},
    };
}

TEST(FontProgram, RejectsWithOneReasonAsFreeTypeDoes) {
    for (const auto& c : reasonCases()) {
        const Seen seen = readAll(c.file);
        // EXPECT_STREQ compares the text and takes two null pointers as equal, which is how the
        // rows that must be read pass.
        EXPECT_STREQ(seen.reason, c.reason) << c.label;
        expectAgreesWithFreeType(c.file, c.label);
    }
}

// What FreeType's loader checks before it hands back a face, beyond the glyphs: the values
// of the keys it loads as fields, /FontMatrix, /FontBBox and a multiple master font's
// keys. Each header is changed in one place; reader and FreeType must both refuse it (with
// the reason given) or both accept it, in a PFB and in a PFA.
TEST(FontProgram, RefusesTheHeadersFreeTypeRefusesWhileLoadingAFace) {
    // These lines are looked up in the builder's text and replaced, so they must be what it
    // writes, byte for byte. If the builder's text changes, the ASSERT_NE in check fails with the
    // label of the case.
    const std::string matrix = "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n";
    const std::string bbox = "/FontBBox {0 0 500 700} readonly def\n";
    const std::string weight = "/Weight (Regular) readonly def\n";
    const std::string privateBegin = "dup begin\n";
    // One axis and two designs: one axis type, two positions, one map and two weights that add up
    // to 1. Put in front of another key, it makes that key be read in a multiple master font,
    // where a value may be given once per design, as in [[0 1] [0 1] [5 6] [7 8]]: four sides with
    // two numbers each.
    const std::string mm =
        "/BlendAxisTypes [/Weight] def /BlendDesignPositions [[0] [1]] def\n"
        "/BlendDesignMap [[[0 0] [1000 1]]] def /WeightVector [0.5 0.5] def\n";
    struct Case {
        const char* label;
        std::string from;  // a line of the cleartext, or the private part's "dup begin\n"
        std::string to;
        const char* reason;
    };
    // The matrices refused as singular have a determinant of zero or near it. [0.001 0.001 0.001
    // 0.001] gives 1e-6 - 1e-6 = 0, and the nearly singular one gives 0.0001 * 0.0101 - 0.001 *
    // 0.001 = 1e-8, small beside its terms. Multiple master keys are refused for their counts:
    // five axis types, seventeen designs, or three positions against two weights.
    const Case cases[] = {
        {"five-number matrix", matrix, "/FontMatrix [0.001 0 0 0.001 0] readonly def\n",
         reason::kFontMatrixNotSixNumbers},
        {"four-number matrix", matrix, "/FontMatrix [0.001 0 0 0.001] def\n", reason::kFontMatrixNotSixNumbers},
        {"matrix of a word", matrix, "/FontMatrix [0.001 0 0 0.001 0 x] def\n", reason::kFontMatrixNotSixNumbers},
        {"matrix no array", matrix, "/FontMatrix 0.001 def\n", reason::kFontMatrixNotSixNumbers},
        {"seven-number matrix", matrix, "/FontMatrix [0.001 0 0 0.001 0 0 7] def\n", nullptr},
        {"zero matrix", matrix, "/FontMatrix [0 0 0 0 0 0] def\n", reason::kFontMatrixSingular},
        {"zero vertical scale", matrix, "/FontMatrix [0.001 0 0 0 0 0] def\n", reason::kFontMatrixSingular},
        {"singular matrix", matrix, "/FontMatrix [0.001 0.001 0.001 0.001 0 0] def\n", reason::kFontMatrixSingular},
        {"nearly singular matrix", matrix, "/FontMatrix [0.0001 0.001 0.001 0.0101 0 0] def\n",
         reason::kFontMatrixSingular},
        {"vertical scale only", matrix, "/FontMatrix [0 0 0 0.001 0 0] def\n", reason::kFontMatrixSingular},
        {"mirrored, slanted, large", matrix, "/FontMatrix {-0.002 0 0.0003 -0.002 5 6} def\n", nullptr},
        {"unit matrix", matrix, "/FontMatrix [1 0 0 1 0 0] def\n", nullptr},
        {"matrix with exponents", matrix, "/FontMatrix [1e-3 0 0 1.0E-3 0 0] def\n", nullptr},
        {"matrix in the private part before /Private",
         privateBegin.substr(0, 0) + "\x11\x22\x33\x44"
                                     "dup",
         "\x11\x22\x33\x44"
         "/FontMatrix [0 0 0 0 0 0] def dup",
         reason::kFontMatrixSingular},
        {"matrix in the private dictionary is not read", privateBegin, privateBegin + "/FontMatrix [1] def\n", nullptr},
        {"three-number bounding box", bbox, "/FontBBox {0 0 500} readonly def\n", reason::kFontBBoxNotFourNumbers},
        {"bounding box of a word", bbox, "/FontBBox [0 0 500 high] def\n", reason::kFontBBoxNotFourNumbers},
        {"bounding box a number", bbox, "/FontBBox 500 def\n", reason::kFontBBoxNotFourNumbers},
        {"five-number bounding box", bbox, "/FontBBox [0 0 500 700 9] def\n", nullptr},
        {"bounding box of arrays", bbox, "/FontBBox [[0 1] [0 1] [5 6] [7 8]] def\n", reason::kFontBBoxNotFourNumbers},
        {"multiple master bounding box", bbox, mm + "/FontBBox [[0 1] [0 1] [5 6] [7 8]] def\n", nullptr},
        {"multiple master bounding box short", bbox, mm + "/FontBBox [[0 1] [0 1] [5 6] [7]] def\n",
         reason::kFontBBoxNotFourNumbers},
        {"weight a bare word", weight, "/Weight Bold def\n", reason::kNotStringOrName},
        {"weight a name", weight, "/Weight /Bold def\n", nullptr},
        {"notice a number", weight, "/Notice 5 def\n", reason::kNotStringOrName},
        {"font name a string", "/FontName /Test-Regular def\n",
         "/FontName /Test-Regular def /FontName (Test-Regular) def\n", nullptr},
        {"font name a bare word", "/FontName /Test-Regular def\n", "/FontName Test-Regular def\n",
         reason::kNotStringOrName},
        {"full name an array", weight, "/FullName [(A) (B)] def\n", reason::kArrayForOneValue},
        {"italic angle an array", weight, "/ItalicAngle [0 1] def\n", reason::kArrayForOneValue},
        {"paint type a procedure", weight, "/PaintType {0} def\n", reason::kArrayForOneValue},
        {"italic angle a string", weight, "/ItalicAngle (steep) def\n", nullptr},
        {"unterminated notice", weight, "/Notice (open\n", reason::kValueMissing},
        {"multiple master italic angles", weight, mm + "/ItalicAngle [0 -12] def\n", nullptr},
        {"multiple master weights as strings", weight, mm + "/Weight [(Light) (Bold)] def\n", reason::kNotStringOrName},
        {"lenIV an array", privateBegin, privateBegin + "/lenIV [4] def\n", reason::kArrayForOneValue},
        {"blue values nested", privateBegin, privateBegin + "/BlueValues [[-10 0] 700 710] def\n",
         reason::kArrayForOneValue},
        {"blue values no array", privateBegin, privateBegin + "/BlueValues 5 def\n", nullptr},
        {"blue values of strings", privateBegin, privateBegin + "/BlueValues [(a) (b)] def\n", nullptr},
        {"stem snap beyond its 12", privateBegin, privateBegin + "/StemSnapH [1 2 3 4 5 6 7 8 9 10 11 12 [13]] def\n",
         nullptr},
        {"stem snap nested within its 12", privateBegin, privateBegin + "/StemSnapH [1 [2]] def\n",
         reason::kArrayForOneValue},
        {"unique ID a procedure", privateBegin, privateBegin + "/UniqueID {1} def\n", reason::kArrayForOneValue},
        {"axis types empty", weight, "/BlendAxisTypes [] def\n", reason::kBadMultipleMaster},
        {"axis types five", weight, "/BlendAxisTypes [/A /B /C /D /E] def\n", reason::kBadMultipleMaster},
        {"axis type a slash alone", weight, "/BlendAxisTypes [/Weight /] def\n", reason::kBadMultipleMaster},
        {"axis types no array", weight, "/BlendAxisTypes /Weight def\n", nullptr},
        {"design positions of unequal axes", weight, "/BlendDesignPositions [[0] [1 2]] def\n",
         reason::kBadMultipleMaster},
        {"design positions seventeen", weight,
         "/BlendDesignPositions [[0] [0] [0] [0] [0] [0] [0] [0] [0] [0] [0] [0] [0] [0] [0] [0] [0]] def\n",
         reason::kBadMultipleMaster},
        {"designs that disagree", weight, "/WeightVector [0.5 0.5] def /BlendDesignPositions [[0] [1] [2]] def\n",
         reason::kBadMultipleMaster},
        {"axes that disagree", weight, "/BlendAxisTypes [/Weight /Width] def /BlendDesignPositions [[0] [1]] def\n",
         reason::kBadMultipleMaster},
        {"design map twice", weight, "/BlendDesignMap [[[0 0]]] def /BlendDesignMap [[[0 0]]] def\n",
         reason::kBadMultipleMaster},
        {"design map without points", weight, "/BlendDesignMap [[]] def\n", reason::kBadMultipleMaster},
        {"weight vector empty", weight, "/WeightVector [] def\n", reason::kBadMultipleMaster},
        {"a whole multiple master font", weight, mm, nullptr},
        {"build char array of numbers", privateBegin, privateBegin + "/BuildCharArray [0 0 0] def\n", nullptr},
    };
    // In a multiple master font FreeType keeps, a /BuildCharArray with a word in it is an
    // array it cannot allocate.
    const Case withBlend[] = {
        {"multiple master build char array of a word", privateBegin, privateBegin + "/BuildCharArray [0 x] def\n",
         reason::kBadBuildCharArray},
        {"multiple master build char array of numbers", privateBegin, privateBegin + "/BuildCharArray [0 0] def\n",
         nullptr},
    };
    // Builds the font of one case twice, as PFB and as PFA, and asks for the same result from
    // both. ASSERT_NE returns from this lambda alone, so a text not found ends one case and the
    // others still run.
    const auto check = [&](const Case& c, bool blend) {
        for (Container container : {Container::Pfb, Container::PfaHex}) {
            Type1Recipe recipe;
            recipe.container = container;
            recipe.cleartextOverride = cleartext(recipe);
            recipe.privateOverride = plainPrivate(recipe);
            // The blend keys go into the cleartext, in front of /Weight, so the font is already a
            // multiple master font when /BuildCharArray in the private part is reached.
            if (blend) recipe.cleartextOverride.insert(recipe.cleartextOverride.find(weight), mm);
            // Chooses the part to change: the cleartext if the text stands there, otherwise the
            // private part. dup begin means the private dictionary, even if the cleartext holds it
            // too. text is a reference, so the replacement lands in the recipe.
            std::string& text = recipe.cleartextOverride.find(c.from) != std::string::npos && c.from != privateBegin
                                    ? recipe.cleartextOverride
                                    : recipe.privateOverride;
            const std::size_t at = text.find(c.from);
            ASSERT_NE(at, std::string::npos) << c.label;
            text.replace(at, c.from.size(), c.to);
            const std::string label = std::string(c.label) + (container == Container::Pfb ? " (PFB)" : " (PFA)");
            const Bytes file = buildFont(recipe);
            EXPECT_STREQ(readAll(file).reason, c.reason) << label;
            expectAgreesWithFreeType(file, label);
        }
    };
    for (const Case& c : cases) check(c, false);
    for (const Case& c : withBlend) check(c, true);
}

// The reader keeps the last 64 KiB of the decrypted text, where FreeType has it all: binary
// data whose length stands before a longer comment ("9 % ... RD") sends the reader back out
// of that window, which it reports, whatever byte now lies where the length was.
TEST(FontProgram, LengthOutOfTheWindowIsReported) {
    // Every second byte of the comment's body is a 9. One more space shifts them by one place, so
    // that a given place in the window holds a digit in one run and a space in the other.
    for (const std::size_t extra : {0, 1}) {
        // The comment is over 70000 bytes, past the 65536 the window holds, so the length 9 in
        // front of it is gone by the time RD is reached. The nine letters behind RD are the data
        // it counts.
        const std::string comment = "%" + std::string(extra, ' ') + [] {
            std::string nines;
            while (nines.size() < 70000) nines += " 9";
            return nines;
        }();
        const Bytes file = bytesOf(pfbOf(kClear, privateWith("dup /Private 8 dict dup begin\n/X 9 " + comment +
                                                             "\nRD abcdefghi ND\n" + std::string(64, ' '))));
        // FreeType is not asked here, because it keeps the whole text and can still go back to the
        // length.
        EXPECT_STREQ(readAll(file).reason, reason::kTokenTooLong) << extra << " more bytes";
    }
}

// ---------------------------------------------------------------- the bundled sample

// The README's sample is a font the X server opens: FreeType loads it, and reads the
// glyphs the reader reads.
TEST(FontProgram, TheBundledSampleLoadsInFreeType) {
    const std::string text = testing_support::readFile(SAMPLE_FONT);
    const Bytes file(text.begin(), text.end());
    const FreeTypeView ft = freetypeOpen(file);
    ASSERT_EQ(ft.error, 0) << "FreeType refuses " SAMPLE_FONT;
    const Seen seen = readAll(file);
    ASSERT_EQ(seen.reason, nullptr) << seen.reason;
    EXPECT_GE(seen.glyphs.size(), 190u) << "its glyphs cover ISO 8859-1";
    expectAgreesWithFreeType(file, SAMPLE_FONT);
}

// ---------------------------------------------------------------- installed fonts

TEST(FontProgram, AgreesWithFreeTypeOnInstalledFonts) {
    const testing_support::FontSelection selection = testing_support::fontsToCompare();
    std::printf("%s\n", selection.description().c_str());
    const std::vector<std::string> fonts = selection.all();
    // With under 50 fonts the comparison would say little. In CI that is a failure; elsewhere the
    // test is skipped, so a machine without font packages does not report an error.
    if (fonts.size() < 50) {
        if (testing_support::inCi()) FAIL() << "only " << fonts.size() << " Type 1 fonts installed";
        GTEST_SKIP() << "Type 1 font packages are not installed";
    }
    int read = 0;
    for (const auto& path : fonts) {
        const std::string text = testing_support::readFile(path);
        const Bytes file(text.begin(), text.end());
        expectAgreesWithFreeType(file, path);
        // Counted by a second reading, since expectAgreesWithFreeType also passes when both refuse
        // a font.
        read += readAll(file).reason == nullptr;
    }
    std::printf("compared %zu fonts with FreeType, %d read\n", fonts.size(), read);
    // Without this, a reader and a FreeType that refused every font would agree and pass.
    EXPECT_GT(read, 50);
}

}  // namespace

namespace t1xlfd {
namespace {

// The width a charstring begins with, in each form it may take; any other start gives none.
TEST(AdvanceWidth, IsReadFromHsbwOrSbw) {
    using testing::charstringNumber;
    const std::string hsbw = "\x0d", sbw = "\x0c\x07", div = "\x0c\x0c";
    struct Case {
        std::string plain;
        bool found;
        std::int32_t width;
    };
    // hsbw takes the last of its two numbers as the width, sbw the third of its four. div is
    // rounded to the nearest, halves away from zero: 2000 / 3 = 666.67 gives 667, 1001 / 2 = 500.5
    // gives 501 and -1001 / 2 gives -501. A division by zero gives no width. In the last two rows
    // the divisors 1 / 1000 and 1 / 65536 make 2147483647 a thousand and 65536 times larger.
    // Strings with zero bytes need their length given.
    const Case cases[] = {
        {charstringNumber(0) + charstringNumber(500) + hsbw, true, 500},
        {charstringNumber(-30) + charstringNumber(-1000) + hsbw, true, -1000},
        {charstringNumber(12) + charstringNumber(40000) + hsbw, true, 40000},  // five-byte number
        {charstringNumber(1) + charstringNumber(2) + charstringNumber(667) + charstringNumber(0) + sbw, true, 667},
        {charstringNumber(0) + charstringNumber(2001) + charstringNumber(3) + div + hsbw, true, 667},
        {charstringNumber(0) + charstringNumber(2000) + charstringNumber(3) + div + hsbw, true, 667},  // rounded
        {charstringNumber(0) + charstringNumber(1001) + charstringNumber(2) + div + hsbw, true, 501},  // half up
        {charstringNumber(0) + charstringNumber(-1001) + charstringNumber(2) + div + hsbw, true, -501},
        {charstringNumber(0) + charstringNumber(5) + charstringNumber(0) + div + hsbw, false, 0},
        {charstringNumber(500) + hsbw, false, 0},                                 // one number short
        {charstringNumber(0) + charstringNumber(500) + "\x0a" + hsbw, false, 0},  // callsubr first
        {charstringNumber(0) + std::string("\xf8", 1), false, 0},                 // cut inside a number
        // Five-byte numbers and divs past what a width holds: no width, no overflow.
        {std::string("\x8b\xff\x80\0\0\0\x8c", 7) + div + hsbw, false, 0},
        {charstringNumber(0) + charstringNumber(2147483647) + charstringNumber(1) + charstringNumber(1000) + div + div +
             hsbw,
         false, 0},
        {charstringNumber(0) + charstringNumber(2147483647) + charstringNumber(1) + charstringNumber(65536) + div +
             div + charstringNumber(3) + div + hsbw,
         false, 0},
    };
    for (const Case& c : cases) {
        std::int32_t width = 0;
        const auto bytes = std::span(reinterpret_cast<const unsigned char*>(c.plain.data()), c.plain.size());
        EXPECT_EQ(advanceWidthOf(bytes, width), c.found) << ::testing::PrintToString(c.plain);
        if (c.found) {
            EXPECT_EQ(width, c.width) << ::testing::PrintToString(c.plain);
        }
    }
}

// The reader measures the glyphs asked for, in every container and with either spelling of
// the binary tokens, and reports every glyph as it does without measuring.
TEST(AdvanceWidth, IsMeasuredForTheGlyphsAskedFor) {
    // Static, because kMeasured holds a span of this array and, as a constexpr object, may only
    // point at static storage. A name's place is its slot in AdvanceWidths: A is 0, Zeta 1 and a1
    // 2.
    static constexpr std::string_view kNames[] = {"A", "Zeta", "a1"};
    static constexpr MeasuredGlyphs kMeasured{std::span<const std::string_view>(kNames)};
    for (const auto container : {testing::Container::Pfb, testing::Container::PfaHex, testing::Container::PfaBinary}) {
        for (const bool dashBar : {false, true}) {
            testing::Type1Recipe recipe;
            recipe.container = container;
            recipe.dashBarTokens = dashBar;
            // A occurs twice, Zeta not at all, and B has a width but is not asked for. So 5 glyphs
            // are reported and slots 0 and 2 are known, while slot 1 must not be.
            recipe.glyphs = {".notdef", "A", "B", "a1", "A"};
            recipe.advanceWidths = {{"A", 722}, {"a1", 974}, {"B", 667}};
            const auto font = testing::buildFont(recipe);
            AdvanceWidths widths{};
            // Zeta is not in the font, so its bit would stay set and fail the check below if the
            // reader did not clear the set.
            widths.known.set();  // cleared by the reader
            int glyphs = 0;
            const FontVisitor visitor{&glyphs, [](void* c, std::string_view) { ++*static_cast<int*>(c); }, nullptr,
                                      &kMeasured, &widths};
            FontProgram program{};
            ASSERT_FALSE(readFontProgram(font, visitor, program));
            EXPECT_EQ(glyphs, 5);
            EXPECT_TRUE(widths.known[0] && widths.known[2] && !widths.known[1]);
            EXPECT_EQ(widths.width[0], 722);
            EXPECT_EQ(widths.width[2], 974);
        }
    }
}

}  // namespace
}  // namespace t1xlfd

namespace {

using namespace t1xlfd;

// The glyphs measured on the installed fonts: the letters, digits and a few of Symbol's
// and ZapfDingbats' names, long and short.
constexpr std::string_view kInstalledProbes[] = {"A",
                                                 "B",
                                                 "C",
                                                 "D",
                                                 "E",
                                                 "F",
                                                 "G",
                                                 "H",
                                                 "I",
                                                 "J",
                                                 "K",
                                                 "L",
                                                 "M",
                                                 "N",
                                                 "O",
                                                 "P",
                                                 "Q",
                                                 "R",
                                                 "S",
                                                 "T",
                                                 "U",
                                                 "V",
                                                 "W",
                                                 "X",
                                                 "Y",
                                                 "Z",
                                                 "a",
                                                 "b",
                                                 "c",
                                                 "d",
                                                 "e",
                                                 "f",
                                                 "g",
                                                 "h",
                                                 "i",
                                                 "j",
                                                 "k",
                                                 "l",
                                                 "m",
                                                 "n",
                                                 "o",
                                                 "p",
                                                 "q",
                                                 "r",
                                                 "s",
                                                 "t",
                                                 "u",
                                                 "v",
                                                 "w",
                                                 "x",
                                                 "y",
                                                 "z",
                                                 "zero",
                                                 "space",
                                                 "alpha",
                                                 "Omega",
                                                 "epsilon",
                                                 "theta1",
                                                 "a1",
                                                 "a202",
                                                 "quotedblright",
                                                 "guillemotleft"};
constexpr MeasuredGlyphs kInstalledMeasured{std::span<const std::string_view>(kInstalledProbes)};

// The private part of a font file, eexec-decrypted whole: a slow and plain reading, apart
// from the reader's, for telling what a charstring begins with.
std::string decryptedPrivatePart(const std::string& file) {
    std::string cipher;
    if (!file.empty() && static_cast<unsigned char>(file[0]) == 0x80) {
        // Walks the segments header by header. The condition keeps the 6 header bytes within the
        // file, and a place that does not begin with 0x80 ends the walk.
        for (std::size_t at = 0; at + 6 <= file.size() && static_cast<unsigned char>(file[at]) == 0x80;) {
            const int type = file[at + 1];
            if (type == 3) break;
            std::uint32_t length = 0;
            // The length is stored lowest byte first, so it is built from the last byte down: 10
            // 27 00 00 gives 0x2710, 10000.
            for (int k = 3; k >= 0; --k) length = length << 8 | static_cast<unsigned char>(file[at + 2 + k]);
            // Binary segments are joined, as the cipher runs on from one to the next without a new
            // start. substr stops at the end of the file if the length goes beyond it.
            if (type == 2) cipher += file.substr(at + 6, length);
            at += 6 + length;
        }
    } else {
        std::size_t at = file.find("eexec");
        if (at == std::string::npos) return {};
        at += 5;
        while (at < file.size() && std::isspace(static_cast<unsigned char>(file[at]))) ++at;
        // The encrypted part is hex if its first four bytes are all hex digits, the rule the Type
        // 1 format gives for telling hex from binary.
        const bool hex = std::all_of(file.begin() + static_cast<std::ptrdiff_t>(at),
                                     file.begin() + static_cast<std::ptrdiff_t>(std::min(at + 4, file.size())),
                                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
        if (!hex) {
            cipher = file.substr(at);
        } else {
            // half is the high digit waiting for its partner, or -1 when none waits: 4 and then a
            // give 4 << 4 | 10 = 74. White space may split a pair, so the state lasts across it,
            // and a last digit without a partner is dropped.
            int half = -1;
            for (; at < file.size(); ++at) {
                const char c = file[at];
                // The first byte that is neither digit nor white space ends the hex text. The
                // zeros that close a PFA are hex digits too and are decrypted along with the rest,
                // as noise behind the private part.
                if (!std::isxdigit(static_cast<unsigned char>(c))) {
                    if (std::isspace(static_cast<unsigned char>(c))) continue;
                    break;
                }
                const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
                if (half < 0) {
                    half = digit;
                } else {
                    cipher += static_cast<char>(half << 4 | digit);
                    half = -1;
                }
            }
        }
    }
    std::string plain;
    // One key runs through the whole joined ciphertext. The four random bytes stay at the front of
    // the result, which does not matter to a search by name.
    std::uint16_t r = kEexecKey;
    for (const char c : cipher) plain += static_cast<char>(decryptByte(static_cast<unsigned char>(c), r));
    return plain;
}

// Whether the charstring of glyph `name` in the decrypted private part begins with hsbw or
// sbw, as advanceWidthOf reads it; true also where the glyph is not found this way.
bool beginsWithWidth(const std::string& privatePart, const std::string& name) {
    // 4 is the value the Type 1 format sets when the font gives none. The 7 passes over "/lenIV "
    // with its space, and atol stops behind the digits.
    long lenIV = 4;
    if (const auto at = privatePart.find("/lenIV "); at != std::string::npos) lenIV = std::atol(&privatePart[at + 7]);
    // The entry "/name LEN ": after white space, a number after it (the same bytes may
    // stand in binary data).
    auto at = privatePart.find("/CharStrings");
    // k is the place of the slash; the digit is expected behind slash, name and one space. For A
    // that is k + 3, as in "/A 9". A slash at the very start has nothing in front to check and is
    // not taken.
    const auto isEntry = [&](std::size_t k) {
        const std::size_t digit = k + name.size() + 2;
        return k > 0 && std::isspace(static_cast<unsigned char>(privatePart[k - 1])) && digit < privatePart.size() &&
               std::isdigit(static_cast<unsigned char>(privatePart[digit]));
    };
    // The search starts behind /CharStrings, or at the beginning if that is not there, and goes on
    // one byte past each false hit, so it moves forward and ends.
    do {
        at = privatePart.find("/" + name + " ", at == std::string::npos ? 0 : at + 1);
    } while (at != std::string::npos && !isEntry(at));
    // True fails the caller's check, so a glyph that cannot be located is reported instead of
    // being counted as explained.
    if (at == std::string::npos) return true;
    char* end = nullptr;
    const long size = std::strtol(&privatePart[at + name.size() + 2], &end, 10);
    // strtol leaves end at the space behind the length. The search begins one further, at RD or
    // its other spelling, finds the space behind that word, and the data starts one after it: in
    // "/A 9 RD x" end is 4, the space is 7 and the data is at 8. If no space is found, npos + 1 is
    // 0, which the next line tests for.
    const std::size_t data = privatePart.find(' ', static_cast<std::size_t>(end - privatePart.data()) + 1) + 1;
    if (size <= 0 || data == 0 || data + static_cast<std::size_t>(size) > privatePart.size()) return true;
    std::vector<unsigned char> plain;
    std::uint16_t r = kCharstringKey;
    for (long i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(privatePart[data + static_cast<std::size_t>(i)]);
        // With a negative lenIV the charstrings are not encrypted and are taken as they stand.
        // Otherwise all bytes are decrypted, the leading ones too, because the key depends on
        // them.
        plain.push_back(lenIV >= 0 ? decryptByte(c, r) : c);
    }
    // The first lenIV bytes are random and no part of the charstring. If nothing stands behind
    // them there is no width, and testing skip first keeps subspan inside the vector.
    const std::size_t skip = lenIV > 0 ? static_cast<std::size_t>(lenIV) : 0;
    std::int32_t width = 0;
    return skip < plain.size() && advanceWidthOf(std::span(plain).subspan(skip), width);
}

// The widths the reader measures are FreeType's advances in font units, on every installed
// font, glyph by glyph; a glyph it does not measure is one whose charstring begins with
// another command (fonts converted from CFF call a subroutine first: Roboto, Source Sans,
// IBM Plex, Arimo, ...).
TEST(AdvanceWidth, AgreesWithFreeTypeOnInstalledFonts) {
    const testing_support::FontSelection selection = testing_support::fontsToCompare();
    std::cout << selection.description() << "\n";
    const std::vector<std::string> fonts = selection.all();
    if (fonts.size() < 50) {
        if (testing_support::inCi()) FAIL() << "only " << fonts.size() << " Type 1 fonts installed";
        GTEST_SKIP() << "Type 1 font packages are not installed";
    }
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    std::size_t compared = 0, unmeasured = 0;
    for (const auto& path : fonts) {
        const std::string text = testing_support::readFile(path);
        const Bytes file(text.begin(), text.end());
        AdvanceWidths widths{};
        const FontVisitor visitor{nullptr, nullptr, nullptr, &kInstalledMeasured, &widths};
        FontProgram program{};
        // A font that either side refuses has no widths to compare; whether the two agree on
        // refusing is checked by the FontProgram tests.
        if (readFontProgram(file, visitor, program)) continue;
        FT_Face face;
        if (FT_New_Memory_Face(library, file.data(), static_cast<FT_Long>(file.size()), 0, &face) != 0) continue;
        for (std::size_t slot = 0; slot < kInstalledMeasured.size(); ++slot) {
            const std::string name(kInstalledMeasured.name(slot));
            // FreeType gives 0 for a name the font lacks. Index 0 itself is /.notdef, which is not
            // among the names asked for, so nothing is lost by passing it over.
            const FT_UInt index = FT_Get_Name_Index(face, name.c_str());
            FT_Fixed advance = 0;
            // FT_LOAD_NO_SCALE makes the advance come in font units, so it can be compared with
            // the charstring's number as it is.
            if (index == 0 || FT_Get_Advance(face, index, FT_LOAD_NO_SCALE, &advance) != 0) continue;
            if (!widths.known[slot]) {
                ++unmeasured;
                // A missing width is accepted only if the second, separate reading agrees that the
                // charstring begins with something else. The file is decrypted anew for each such
                // glyph, which costs time only for them.
                EXPECT_FALSE(beginsWithWidth(decryptedPrivatePart(text), name)) << path << " " << name;
                continue;
            }
            ++compared;
            EXPECT_EQ(widths.width[slot], advance) << path << " " << name;
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    std::printf("compared %zu advance widths of %zu installed fonts with FreeType, %zu not measured\n", compared,
                fonts.size(), unmeasured);
    // The continues above can pass over fonts and glyphs without a failure, so the test also asks
    // for more than 10000 widths really compared.
    EXPECT_GT(compared, 10000u);
}

}  // namespace
