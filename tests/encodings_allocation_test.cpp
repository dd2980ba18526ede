// Checking a font against the encodings allocates nothing. This test binary counts every
// malloc of the process, so an allocation in marking glyph names or in the check shows.
#include <atomic>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "malloc_count.hpp"

#include "encodings.hpp"
#include "tempdir.hpp"

namespace {

TEST(Coverage, AllocatesNoMemory) {
    if (!testing_support::countingMallocCalls()) {
        GTEST_SKIP() << "AddressSanitizer brings its own malloc; the Release build counts";
    }
    const testing_support::TempDir folder;
    const auto set = t1xlfd::EncodingSet::loadForFolder(folder.path());
    auto codePoints = std::make_unique<t1xlfd::CodePointSet>();
    for (unsigned c = 0x20; c < 0x250; ++c) codePoints->set(c);
    t1xlfd::GlyphNameSet names;
    const char* glyphs[] = {"A", "germandbls", "space", "a1", "uni0416", "t1xlfd.no.such.glyph", ""};

    const long before = testing_support::mallocCalls();
    std::size_t listed = 0;
    for (int round = 0; round < 100; ++round) {
        names.reset();
        for (const char* glyph : glyphs) set.markGlyphName(glyph, names);
        listed += set.covered(*codePoints, names, {true, true}).count();
    }
    const long after = testing_support::mallocCalls();

    EXPECT_EQ(after - before, 0) << "malloc calls while checking fonts";
    EXPECT_GE(listed, 100u * 3);             // at least iso8859-1, iso10646-1, adobe-fontspecific
    void* volatile probe = std::malloc(64);  // the counting itself works
    std::free(probe);
    EXPECT_GT(testing_support::mallocCalls(), after);
}

}  // namespace
