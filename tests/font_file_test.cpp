// Fonts read in place, mapped: a file cut short under the mapping by someone else.
#include <csignal>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "index/font_file.hpp"
#include "tempdir.hpp"

namespace {

// A font file of three pages, mapped, then cut to 100 bytes: its first page still reads
// (as zeros past the new end), the others raise SIGBUS.
struct ShrunkMapping {
    testing_support::TempDir dir;
    t1xlfd::MappedFont mapped;
    int dirFd = -1;

    ShrunkMapping() {
        dir.write("a.pfb", "%!PS-AdobeFont-1.0: A\n" + std::string(3 * 4096, 'x'));
        dirFd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_FALSE(t1xlfd::mapFontFile(dirFd, "a.pfb", true, mapped));
        EXPECT_EQ(::truncate((dir / "a.pfb").c_str(), 100), 0);
    }
    ~ShrunkMapping() { ::close(dirFd); }
    unsigned char at(std::size_t offset) const { return mapped.bytes()[offset]; }
};

TEST(MappedFont, ReadPastANewEndIsLeftAndToldNotFatal) {
    ShrunkMapping font;
    ASSERT_EQ(font.mapped.bytes().size(), 22u + 3 * 4096);
    unsigned sum = 0;
    EXPECT_TRUE(t1xlfd::readMapped(font.mapped.bytes(), [&] { sum += font.at(0) + font.at(4095); }));
    EXPECT_EQ(sum, unsigned{'%'});
    bool ranOn = false;
    EXPECT_FALSE(t1xlfd::readMapped(font.mapped.bytes(), [&] {
        sum += font.at(2 * 4096);
        ranOn = true;
    }));
    EXPECT_FALSE(ranOn);
    // And once more, after the jump: the landing is set up anew each time.
    EXPECT_FALSE(t1xlfd::readMapped(font.mapped.bytes(), [&] { sum += font.at(4096); }));
    EXPECT_TRUE(t1xlfd::readMapped(font.mapped.bytes(), [&] { sum += font.at(1); }));
}

// Only a guarded read is let off: any other SIGBUS still ends the process, as it would
// without the handler.
TEST(MappedFontDeathTest, ABusErrorOutsideAGuardedReadStillEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ShrunkMapping font;
            t1xlfd::readMapped(font.mapped.bytes(), [] {});
            volatile unsigned char past = font.at(2 * 4096);
            (void)past;
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
