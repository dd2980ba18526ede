// Naming a font allocates nothing: all of its state is fixed buffers on the stack. The test
// binary counts every malloc of the process, so an allocation anywhere in the naming shows.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "malloc_count.hpp"
#include "memfd.hpp"
#include "naming.hpp"
#include "tempdir.hpp"
#include "usual_name.hpp"

namespace {

TEST(NameFont, AllocatesNoMemory) {
    if (!testing_support::countingMallocCalls()) {
        GTEST_SKIP() << "AddressSanitizer brings its own malloc; the Release build counts";
    }
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text +=
            testing_support::numbered("dup ", i % 256) + " /fi put /Weight (Bold) (" + std::string(120, 'x') + ")\r\n";
    }
    text += "/FullName (Alpha Bold Italic) /Notice (URW) currentfile eexec\n";
    std::vector<unsigned char> buffer(4096);
    const testing_support::MemoryFile file(text);
    t1xlfd::ByteSource memory = t1xlfd::memorySource(text.data(), text.size());
    t1xlfd::ByteSource descriptor = t1xlfd::fileSource(file.fd(), buffer.data(), buffer.size());
    t1xlfd::XlfdName fromMemory;
    t1xlfd::XlfdName fromFile;

    const long before = testing_support::mallocCalls();
    const bool namedFromMemory = t1xlfd::nameFont(memory, fromMemory);
    const bool namedFromFile = t1xlfd::nameFont(descriptor, fromFile);
    const long after = testing_support::mallocCalls();

    ASSERT_TRUE(namedFromMemory);
    ASSERT_TRUE(namedFromFile);
    EXPECT_STREQ(fromMemory.text, fromFile.text);
    EXPECT_EQ(after - before, 0) << "malloc calls while naming";
    // The counting itself works: this allocation shows.
    void* volatile probe = std::malloc(64);
    std::free(probe);
    EXPECT_GT(testing_support::mallocCalls(), after);
}

// The usual name too: reading the header values again, decoding their escapes, and the
// rules, with escapes in /FamilyName so that the header rules run again on the strings.
TEST(UsualName, AllocatesNoMemory) {
    if (!testing_support::countingMallocCalls()) {
        GTEST_SKIP() << "AddressSanitizer brings its own malloc; the Release build counts";
    }
    const std::string text =
        "/FontName /TeX-tipa10 def /FamilyName (TeX\\040tipa10) /FullName (TeX\\040tipa10 Semi Bold Condensed)\n"
        "/Weight (Regular) /ItalicAngle -12 /Notice (\\050c\\051 URW) /Encoding 256 array dup 32 /space put\n";
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    const std::string withEexec = text + "currentfile eexec\n";
    t1xlfd::ByteSource header = t1xlfd::memorySource(withEexec.data(), withEexec.size());
    t1xlfd::XlfdName name;
    ASSERT_TRUE(t1xlfd::nameFont(header, name));

    const long before = testing_support::mallocCalls();
    const t1xlfd::HeaderValues values = t1xlfd::readHeaderValues(bytes);
    const t1xlfd::UsualName usual = t1xlfd::usualName(values, name);
    const long after = testing_support::mallocCalls();

    EXPECT_EQ(usual.xlfd(), "-urw-tex tipa10-demibold-i-condensed--0-0-0-0-p-0-iso8859-1");
    EXPECT_EQ(after - before, 0) << "malloc calls while naming in the usual vocabulary";
}

}  // namespace
