// The token readers, in process, over memory and over descriptors with tiny buffers.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "extract.hpp"

namespace {

using t1xlfd::ByteSource;

// What a scan with getWord alone sees: every word, then "<end>" once the input ended.
std::vector<std::string> words(ByteSource in) {
    std::vector<std::string> seen;
    char buf[t1xlfd::kFieldSize];
    while (t1xlfd::getWord(in, buf, t1xlfd::kFieldMax)) seen.emplace_back(buf);
    seen.emplace_back("<end>");
    return seen;
}

std::vector<std::string> words(const std::string& text) {
    return words(t1xlfd::memorySource(text.data(), text.size()));
}

using Words = std::vector<std::string>;

TEST(GetWord, SplitsOnFilteredCharacters) {
    EXPECT_EQ(words("-12.5 def "), (Words{"12", "5", "def", "<end>"}));
    EXPECT_EQ(words("/Key/Value "), (Words{"/Key", "Value", "<end>"}));
    EXPECT_EQ(words("(a)b(c) ((d)) "), (Words{"a", "b", "c", "d", "<end>"}));
    EXPECT_EQ(words("a/b/c /d "), (Words{"a", "b", "c", "/d", "<end>"}));
    EXPECT_EQ(words("last"), (Words{"<end>"}));
}

TEST(GetWord, LongWordLosesHundredthCharacter) {
    const std::string text = std::string(99, 'a') + "XYZ ";
    EXPECT_EQ(words(text), (Words{std::string(99, 'a'), "YZ", "<end>"}));
}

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
    std::string value;       // field content after getString, starting as "old"
    Words rest;              // what getWord reads afterwards
};

TEST(GetString, Cases) {
    const std::string a150(150, 'a');
    const std::vector<StringCase> cases = {
        {"(Bold  Italic ) ", "Bold  Italic ", {"<end>"}},
        {"  ((c) x) ", "(c) x", {"<end>"}},
        {"() next ", "old", {"next", "<end>"}},
        {"(   ) next ", "old", {"next", "<end>"}},
        {"Bold) next ", "old", {"old", "next", "<end>"}},
        {"/Bold ", "old", {"Bold", "<end>"}},
        {"(" + a150 + ") ", std::string(99, 'a'), {std::string(50, 'a'), "<end>"}},
        {"(" + std::string(99, 'a') + ") x ", std::string(99, 'a'), {"x", "<end>"}},
        {"(" + std::string(10000, '(') + " ", "(" + std::string(98, '('), {"<end>"}},
    };
    for (const StringCase& c : cases) {
        ByteSource in = t1xlfd::memorySource(c.input.data(), c.input.size());
        char buf[t1xlfd::kFieldSize] = "old";
        ASSERT_TRUE(t1xlfd::getString(in, buf, t1xlfd::kFieldMax)) << c.input;
        EXPECT_EQ(std::string(buf), c.value) << c.input;
        EXPECT_EQ(words(in), c.rest) << c.input;
    }
}

TEST(GetString, EndOfInputIsReported) {
    for (const std::string text : {"", "  ", "(", "( ", "(abc", "(a(b)"}) {
        ByteSource in = t1xlfd::memorySource(text.data(), text.size());
        char buf[t1xlfd::kFieldSize] = "old";
        EXPECT_FALSE(t1xlfd::getString(in, buf, t1xlfd::kFieldMax)) << text;
    }
}

TEST(GetASCII, TextModeFilter) {
    const std::string text = std::string("a\r\tZ\x80(\0/", 8) + "\x1a" + "b";
    ByteSource in = t1xlfd::memorySource(text.data(), text.size());
    std::string seen;
    for (int ch; (ch = t1xlfd::getASCII(in)) != t1xlfd::kEndOfInput;) seen += static_cast<char>(ch);
    EXPECT_EQ(seen, "a Z ( /");
    EXPECT_EQ(t1xlfd::getASCII(in), t1xlfd::kEndOfInput);
}

// Descriptor input in blocks of every small size must read exactly like one block: the
// refill and the give-back of a '(' have to be right at every block edge.
TEST(FileSource, BlockSizeDoesNotChangeWords) {
    const std::string text = "/FullName(A(b)c)x/y (z) \r\n-1.5 " + std::string(120, 'q') + "(w) end ";
    for (std::size_t capacity = 1; capacity <= 9; ++capacity) {
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
        std::fflush(file);
        const int fd = fileno(file);
        ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
        std::vector<unsigned char> buffer(capacity);
        ByteSource in = t1xlfd::fileSource(fd, buffer.data(), buffer.size());

        std::vector<std::string> seen;
        char buf[t1xlfd::kFieldSize];
        ASSERT_TRUE(t1xlfd::getWord(in, buf, t1xlfd::kFieldMax));
        seen.emplace_back(buf);
        ASSERT_TRUE(t1xlfd::getString(in, buf, t1xlfd::kFieldMax));
        seen.emplace_back(buf);
        for (const std::string& w : words(in)) seen.push_back(w);
        EXPECT_EQ(seen, (Words{"/FullName", "A(b)c", "x", "y", "z", "1", "5", std::string(99, 'q'),
                               std::string(20, 'q'), "w", "end", "<end>"}))
            << "capacity " << capacity;
        std::fclose(file);
    }
}

}  // namespace
