// The token readers, in process, over memory and over descriptors with tiny buffers.
#include <cstdio>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "memfd.hpp"
#include "naming.hpp"
#include "reader.hpp"

namespace {

using t1xlfd::ByteSource;

// What a scan with getWord alone sees: every word, then "<end>" once the input ended.
std::vector<std::string> words(ByteSource in) {
    // The source comes by value: a caller's own ByteSource is copied, and the scan starts where
    // that one stands.
    std::vector<std::string> seen;
    char buf[t1xlfd::kFieldSize];
    while (t1xlfd::getWord(in, buf, t1xlfd::kFieldMax)) seen.emplace_back(buf);
    // Added once getWord returns false. A word cut off by the end of input is lost: "last" without
    // a blank gives only this marker.
    seen.emplace_back("<end>");
    return seen;
}

std::vector<std::string> words(const std::string& text) {
    return words(t1xlfd::memorySource(text.data(), text.size()));
}

using Words = std::vector<std::string>;

// A '-', '.', '(' or ')' only separates words. A '/' after a blank starts a word, but one that
// ends a word is used up by it, so "/Key/Value" gives "Value" without its slash.
TEST(GetWord, SplitsOnFilteredCharacters) {
    EXPECT_EQ(words("-12.5 def "), (Words{"12", "5", "def", "<end>"}));
    EXPECT_EQ(words("/Key/Value "), (Words{"/Key", "Value", "<end>"}));
    EXPECT_EQ(words("(a)b(c) ((d)) "), (Words{"a", "b", "c", "d", "<end>"}));
    EXPECT_EQ(words("a/b/c /d "), (Words{"a", "b", "c", "/d", "<end>"}));
    EXPECT_EQ(words("last"), (Words{"<end>"}));
}

// The 99 a's fill the field; the X, read as the hundredth character, is dropped, and the next word
// starts at "YZ".
TEST(GetWord, LongWordLosesHundredthCharacter) {
    const std::string text = std::string(99, 'a') + "XYZ ";
    EXPECT_EQ(words(text), (Words{std::string(99, 'a'), "YZ", "<end>"}));
}

// getWord needs the '(' to end the key but must give it back, or getString would start at the B
// and find no string. The start value "untouched" would show that nothing was stored.
TEST(GetWord, OpenParenthesisAfterWordStaysForString) {
    const std::string text = "/Weight(Bold) rest ";
    ByteSource in = t1xlfd::memorySource(text.data(), text.size());
    char key[t1xlfd::kFieldSize];
    char value[t1xlfd::kFieldSize] = "untouched";
    ASSERT_TRUE(t1xlfd::getWord(in, key, t1xlfd::kFieldMax));
    EXPECT_STREQ(key, "/Weight");
    ASSERT_TRUE(t1xlfd::getString(in, value, t1xlfd::kFieldMax));
    EXPECT_STREQ(value, "Bold");
    EXPECT_EQ(words(in), (Words{"rest", "<end>"}));
}

struct StringCase {
    std::string input;
    std::string value;  // field content after getString, starting as "old"
    Words rest;         // what getWord reads afterwards
};

TEST(GetString, Cases) {
    // "(" + text, built without operator+ on a literal, which g++ 12 warns about wrongly.
    const auto parenthesised = [](std::size_t count, char c) { return std::string("(").append(count, c); };
    // Nothing but blanks between the parentheses leaves the field alone. Without a '(' getString
    // gives up after one character: of "Bold)" it takes the B, so the "old" in the rest is the
    // word's tail, not the field's start value. Of 150 a's 99 are stored, the next is dropped and
    // 50 stay for getWord; after exactly 99 the dropped one is the ')' itself.
    const std::vector<StringCase> cases = {
        {"(Bold  Italic ) ", "Bold  Italic ", {"<end>"}},
        {"  ((c) x) ", "(c) x", {"<end>"}},
        {"() next ", "old", {"next", "<end>"}},
        {"(   ) next ", "old", {"next", "<end>"}},
        {"Bold) next ", "old", {"old", "next", "<end>"}},
        {"/Bold ", "old", {"Bold", "<end>"}},
        {parenthesised(150, 'a') + ") ", std::string(99, 'a'), {std::string(50, 'a'), "<end>"}},
        {parenthesised(99, 'a') + ") x ", std::string(99, 'a'), {"x", "<end>"}},
        {parenthesised(10000, '(') + " ", std::string(99, '('), {"<end>"}},
    };
    for (const StringCase& c : cases) {
        ByteSource in = t1xlfd::memorySource(c.input.data(), c.input.size());
        char buf[t1xlfd::kFieldSize] = "old";
        // True means that the input did not end, not that a string was stored: the field may still
        // be "old".
        ASSERT_TRUE(t1xlfd::getString(in, buf, t1xlfd::kFieldMax)) << c.input;
        EXPECT_EQ(std::string(buf), c.value) << c.input;
        EXPECT_EQ(words(in), c.rest) << c.input;
    }
}

// The input may end before a '(' is found or inside the string; "(a(b)" closes only the inner pair
// and is still one level deep.
TEST(GetString, EndOfInputIsReported) {
    for (const std::string text : {"", "  ", "(", "( ", "(abc", "(a(b)"}) {
        ByteSource in = t1xlfd::memorySource(text.data(), text.size());
        char buf[t1xlfd::kFieldSize] = "old";
        EXPECT_FALSE(t1xlfd::getString(in, buf, t1xlfd::kFieldMax)) << text;
    }
}

std::string filtered(ByteSource in) {
    std::string seen;
    for (int ch; (ch = t1xlfd::getASCII(in)) != t1xlfd::kEndOfInput;) seen += static_cast<char>(ch);
    // The end must repeat: after a 0x1a byte there can be more input, which a second call must not
    // return.
    EXPECT_EQ(t1xlfd::getASCII(in), t1xlfd::kEndOfInput);
    return seen;
}

TEST(GetASCII, TextModeFilter) {
    // The length 7 keeps the NUL inside the first text. Tab, 0x80 and NUL each come out as a
    // blank, and 0x1a ends the input, so the b is not seen. A LF before a CR is a line end of its
    // own, so "\n\r" gives two blanks.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string("a\tZ\x80(\0/", 7) + "\x1a" + "b", "a Z ( /"},
        {"a\r\nb", "a b"},     // CR LF is one line end
        {"a\rb", "a b"},       // so is a CR alone
        {"a\r\r\nb", "a  b"},  // a CR before another CR is alone
        {"a\n\rb\r", "a  b "},
        {"a\r\x1a\nb", "a "},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(filtered(t1xlfd::memorySource(input.data(), input.size())), expected) << input;
    }
}

// Descriptor input in blocks of every small size must read exactly like one block: the
// refill and the give-back of a '(' have to be right at every block edge.
TEST(FileSource, BlockSizeDoesNotChangeWords) {
    const std::string text = "/FullName(A(b)c)x/y (z) \r\n-1.5 " + std::string(120, 'q') + "(w) end ";
    // The '(' after "/FullName" is byte 10: at capacity 9 it opens the second block, at 5 it
    // closes one, and at 1 it is a block by itself.
    for (std::size_t capacity = 1; capacity <= 9; ++capacity) {
        // Reading moves the descriptor's offset, so each capacity gets a new file.
        const testing_support::MemoryFile file(text);
        std::vector<unsigned char> buffer(capacity);
        ByteSource in = t1xlfd::fileSource(file.fd(), buffer.data(), buffer.size());

        std::vector<std::string> seen;
        char buf[t1xlfd::kFieldSize];
        ASSERT_TRUE(t1xlfd::getWord(in, buf, t1xlfd::kFieldMax));
        seen.emplace_back(buf);
        ASSERT_TRUE(t1xlfd::getString(in, buf, t1xlfd::kFieldMax));
        seen.emplace_back(buf);
        for (const std::string& w : words(in)) seen.push_back(w);
        // Of the 120 q's 99 fill a word, one is dropped and 20 make the next.
        EXPECT_EQ(seen, (Words{"/FullName", "A(b)c", "x", "y", "z", "1", "5", std::string(99, 'q'),
                               std::string(20, 'q'), "w", "end", "<end>"}))
            << "capacity " << capacity;
    }
}

}  // namespace

namespace {

// Header-like text built from fragments that sit at the edges of the scan: keys split by
// carriage returns, words near the 99-character cut, slashes, "eexec" glued to other words.
std::string mixedHeader(std::mt19937& random) {
    // Pieces meet in random order, so a word can also run across two of them. The 130 q's before
    // "eexec" test the cut: when they start a word, 99 are kept, one is dropped, and the last 30
    // join "eexec" into a longer word. A "\x1a" ends the text for the reader, whatever follows.
    static const std::vector<std::string> fragments = {"dup 32 /space put\n",
                                                       "dup 102 /fi put ",
                                                       "/five ",
                                                       "end readonly def\n",
                                                       "exch ",
                                                       "/Notice (URW) ",
                                                       "/FullName (Alpha Bold Italic) ",
                                                       "/FamilyName(Alpha)",
                                                       "/FontName /Beta-Bold def ",
                                                       "/FullName (Beta Bold) /FontName /Beta-",
                                                       "/FontName /Delta-Sans-",
                                                       "/fontname/Gamma ",
                                                       "/FontBBox {0 0 1 1} ",
                                                       "/Weight (Bold) ",
                                                       "/ItalicAngle -12 ",
                                                       "/isFixedPitch true ",
                                                       "/No\rtice (Split) ",
                                                       "ee\rxec ",
                                                       "a/eexec ",
                                                       "//Weight (Slashed) ",
                                                       "/Weight/Bold ",
                                                       "xeexec ",
                                                       "eexe ",
                                                       "/ItalicAngle(9)",
                                                       std::string(64, 'w') + " ",
                                                       std::string(98, 'z') + "/Weight (Cut) ",
                                                       std::string(130, 'q') + "eexec ",
                                                       std::string("(").append(70, 'p').append(") "),
                                                       "\x1a",
                                                       "\r\n",
                                                       "\t",
                                                       "{1 index exch /.notdef put} for\n",
                                                       "eexec ",
                                                       "EEXEC\n",
                                                       "-0.001 ",
                                                       "\r",
                                                       "\r\r",
                                                       "def\r/Weight (Joined) ",
                                                       "def\r\n/Weight (Kept) ",
                                                       " \r/Notice (Adobe) ",
                                                       "e\r",
                                                       "ex\rec ",
                                                       std::string("\0\x80\xff", 3)};
    std::string text;
    // From 1 to 400 pieces. Plain remainders of the generator, whose sequence the standard fixes,
    // give the same texts with any library.
    const int pieces = 1 + static_cast<int>(random() % 400);
    for (int p = 0; p < pieces; ++p) text += fragments[random() % fragments.size()];
    return text;
}

std::string nameOf(ByteSource in, t1xlfd::Scan scan) {
    t1xlfd::XlfdName name;
    return t1xlfd::nameFont(in, name, scan) ? std::string(name.text, name.length) : "<none>";
}

// A /FontName that ends at a carriage return or a '(' has no part after a '-', wherever the
// blocks of a descriptor end: the byte before the buffer, here a '-', is never looked at.
TEST(NameFont, WordEndNotTakenFromBeforeTheBuffer) {
    for (const char* end : {"\r", "("}) {
        const std::string text =
            std::string("/FullName (Kappa Sans Regular) /FontName /KappaSans") + end + "Regular) eexec ";
        // Each capacity puts the block edges elsewhere, so for some of them the end of the
        // /FontName word falls right at the start of a block.
        for (std::size_t capacity = 1; capacity <= text.size(); ++capacity) {
            testing_support::MemoryFile file(text);
            // The reader gets the room from its second byte on; the first stays '-'. Code that
            // looked one byte back at the start of a block would take it for a '-' in the name.
            std::vector<unsigned char> room(capacity + 1, '-');
            t1xlfd::XlfdName name;
            ByteSource in = t1xlfd::fileSource(file.fd(), room.data() + 1, capacity);
            ASSERT_TRUE(t1xlfd::nameFont(in, name)) << capacity;
            EXPECT_EQ(std::string(name.text, name.length), "--kappasans-medium-r-sans--0-0-0-0-p-0-iso8859-1")
                << "capacity " << capacity << " end " << (end[0] == '\r' ? "CR" : end);
        }
    }
}

// The fast scan passes over whole blocks of words; the exact one reads every byte. Both must
// name every text alike, from memory and from a descriptor read in blocks of any size.
TEST(NameFont, FastScanAgreesWithExactScan) {
    // The fixed seed makes a failure repeat.
    std::mt19937 random(99);
    int named = 0;
    for (int n = 0; n < 2000; ++n) {
        const std::string text = mixedHeader(random);
        const std::string exact = nameOf(t1xlfd::memorySource(text.data(), text.size()), t1xlfd::Scan::Exact);
        ASSERT_EQ(exact, nameOf(t1xlfd::memorySource(text.data(), text.size()), t1xlfd::Scan::Fast)) << text;
        const testing_support::MemoryFile file(text);
        // 60 to 259 bytes, so longer texts need several refills and words can fall across them.
        std::vector<unsigned char> buffer(60 + random() % 200);
        ASSERT_EQ(exact, nameOf(t1xlfd::fileSource(file.fd(), buffer.data(), buffer.size()), t1xlfd::Scan::Fast))
            << "capacity " << buffer.size() << ": " << text;
        named += exact != "<none>";
    }
    // Two scans that both found nothing would agree too: of the 2000 texts at least 501 must get a
    // name and at least 101 none.
    EXPECT_GT(named, 500);
    EXPECT_LT(named, 1900);
}

}  // namespace
