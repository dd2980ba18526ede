// The fast scan against its references: the vector byte classes against the tables they
// stand for, and the naming with block skipping against the exact readers, with keys,
// carriage returns and 0x1A placed at every offset around the edges of the blocks.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "block_skip.hpp"
#include "memfd.hpp"
#include "naming.hpp"

namespace {

using t1xlfd::blockskip::BlockClasses;
using t1xlfd::blockskip::classOf;
using t1xlfd::blockskip::kBlock;

// Every byte value at every position of a block: four blocks hold the 256 values, rotated.
TEST(ClassifyBlock, AgreesWithTheTablesForEveryByteAtEveryPosition) {
    // Each rotation moves every value one position on: with quarter 1 and rotation 3, position 62
    // holds 64 + (62 + 3) % 64 = 65, the letter A. After all rotations each byte value has stood
    // at each position.
    for (int rotation = 0; rotation < kBlock; ++rotation) {
        for (int quarter = 0; quarter < 4; ++quarter) {
            std::array<unsigned char, kBlock> block{};
            for (int i = 0; i < kBlock; ++i) block[i] = static_cast<unsigned char>(quarter * 64 + (i + rotation) % 64);
            const BlockClasses classes = t1xlfd::blockskip::classifyBlock(block.data());
            for (int i = 0; i < kBlock; ++i) {
                const auto expected = classOf(block[i]);
                // Bit i of a mask, counted from the lowest, answers for byte i of the block.
                const auto bit = [&](std::uint64_t mask) { return ((mask >> i) & 1) != 0; };
                ASSERT_EQ(bit(classes.plain), expected.plain) << "byte " << int{block[i]} << " at " << i;
                ASSERT_EQ(bit(classes.slash), expected.slash) << "byte " << int{block[i]} << " at " << i;
                ASSERT_EQ(bit(classes.ctrlZ), expected.ctrlZ) << "byte " << int{block[i]} << " at " << i;
                ASSERT_EQ(bit(classes.initial), expected.initial) << "byte " << int{block[i]} << " at " << i;
            }
        }
    }
}

TEST(ClassOf, KeyInitialsAreExactlyTheKeysFirstBytesInEitherCase) {
    for (const char c : {'/', 'e', 'E'}) EXPECT_TRUE(classOf(static_cast<unsigned char>(c)).initial) << c;
    // Names such as /FullName start at their slash, so their first letter must not count; e counts
    // because of eexec.
    for (const char c : {'n', 'N', 'f', 'F', 'a', '(', ' ', '0'})
        EXPECT_FALSE(classOf(static_cast<unsigned char>(c)).initial) << c;
}

std::string nameOf(t1xlfd::ByteSource in, t1xlfd::Scan scan) {
    t1xlfd::XlfdName name;
    return t1xlfd::nameFont(in, name, scan) ? std::string(name.text, name.length) : "<none>";
}

// Filler words of plain letters, cut to exactly `size` bytes.
std::string filler(std::size_t size, const std::string& word) {
    // The word must not be empty, or this loop never ends.
    std::string text;
    while (text.size() < size) text += word;
    // The last word may be cut short: 41 bytes of an 8-byte word are five whole words and one
    // letter, which puts the fragment directly after a partial word.
    text.resize(size);
    return text;
}

// Offsets 40 to 140 place each fragment's start before, on and after the block edges at 64 and
// 128. The exact scan of the bytes in memory is the one reference for every fast scan, whether
// from memory or from a file.
TEST(NameFont, FastScanAgreesAroundBlockEdges) {
    // The fragments vary the byte before a key, split keys and values with carriage returns, and
    // put keys inside strings or behind other slashes. The last one starts with 90 filler letters,
    // so its key lies more than a block beyond the offset.
    const std::vector<std::string> fragments = {"/FullName (A Bold Italic)",
                                                " /FullName (A Bold Italic)",
                                                "\r/Weight (Heavy)",
                                                "\r\n/Weight (Heavy)",
                                                "/Notice\r(URW)",
                                                "a/eexec ",
                                                "ee\rxec ",
                                                "e\rexec ",
                                                "/It\ralicAngle 9 ",
                                                "/ItalicAngle\r9 ",
                                                "\x1a",
                                                " eexec ",
                                                "\reexec\r",
                                                "EEXEC\r",
                                                "x/isFixedPitch true ",
                                                "(/FamilyName (P))",
                                                "//Weight (Slashed)",
                                                "/Weight/Bold ",
                                                "\r\r/FamilyName (R)",
                                                std::string(90, 'z') + "/Weight (Cut)"};
    // The words end in different bytes, so a fragment can follow a space, a carriage return, a
    // parenthesis or a line feed; the last word puts a slash into every four bytes of filler.
    const std::vector<std::string> words = {"ab ", "abcdefg\r", "x(y)", "q\r\n", "/no "};
    // The tail offers a family name and an eexec after every fragment, so a scan that stops early
    // or runs too far has something to get wrong.
    const std::string tail = " /FamilyName (Tail) currentfile eexec\r";
    int compared = 0;
    int differentNames = 0;
    std::string previous;
    for (const std::string& word : words) {
        for (std::size_t offset = 40; offset <= 140; ++offset) {
            for (const std::string& fragment : fragments) {
                const std::string text = filler(offset, word) + fragment + tail;
                // A heap block of exactly the text's size: a read past its end shows under AddressSanitizer.
                const std::vector<unsigned char> bytes(text.begin(), text.end());
                const std::string exact = nameOf(t1xlfd::memorySource(bytes.data(), bytes.size()), t1xlfd::Scan::Exact);
                ASSERT_EQ(exact, nameOf(t1xlfd::memorySource(bytes.data(), bytes.size()), t1xlfd::Scan::Fast))
                    << "offset " << offset << ": " << text;
                // The shortest text has 40 + 1 + 38 = 79 bytes, so it never fits the three
                // smallest buffers, which are barely larger than a block. 128 and 129 are two
                // blocks exactly and one byte more.
                for (const std::size_t capacity : {66u, 67u, 70u, 128u, 129u}) {
                    // A new file for each capacity keeps a run independent of where the previous
                    // one left the file offset.
                    const testing_support::MemoryFile file(text);
                    std::vector<unsigned char> buffer(capacity);
                    ASSERT_EQ(exact, nameOf(t1xlfd::fileSource(file.fd(), buffer.data(), capacity), t1xlfd::Scan::Fast))
                        << "capacity " << capacity << ", offset " << offset << ": " << text;
                }
                ++compared;
                // This counts changes from one text to the next, not distinct names. There are 5
                // words, 101 offsets and 20 fragments, so 10100 texts, and more than 2525 changes
                // are needed below.
                differentNames += exact != previous;
                previous = exact;
            }
        }
    }
    // The fragments must change the names, or the agreement proves little.
    EXPECT_GT(differentNames, compared / 4);
}

}  // namespace
