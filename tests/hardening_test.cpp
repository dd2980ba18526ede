// Hostile input: huge, deep, endless or random bytes get a defined answer, in flat memory,
// and the naming used in process by t1xlfd-scale agrees with what t1xlfd prints.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "font_file.hpp"
#include "memfd.hpp"
#include "naming.hpp"
#include "process.hpp"
#include "tempdir.hpp"

namespace {

using testing_support::Feed;
using testing_support::Invocation;
using testing_support::readFile;
using testing_support::Result;
using testing_support::runProgram;
using testing_support::TempDir;

// Runs the t1xlfd program as a child process on generated input and checks its exit status and
// output. The first suite describes each large input as a Feed and limits peak memory by a run on
// a tiny header. The second wraps corpus files and random mixtures as font files and compares what
// nameFontFile makes of the bytes with what the program prints. Random data come from fixed seeds,
// so a failing input comes back on the next run.
constexpr std::uint64_t kMiB = 1024 * 1024;

// The same arguments give the same bytes, because the standard fixes the sequence of mt19937.
// Where 0x1A is not allowed it is drawn again, not dropped, so the size stays exact.
std::string randomBytes(std::size_t size, std::uint32_t seed, bool allowControlZ) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        do {
            c = static_cast<char>(random() & 0xFF);
        } while (!allowControlZ && c == '\x1a');
    }
    return bytes;
}

// An expected status of 0 also demands one well-formed line of output; any other value demands no
// output at all.
struct HostileCase {
    const char* name;
    Feed input;
    int status;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// Passes the pieces on unexpanded: GibibyteOfNul holds a one-byte pattern and the number
// 1073741824, not a string of that length.
Feed repeated(std::string head, std::string pattern, std::uint64_t bytes, std::string tail = "") {
    return Feed{std::move(head), std::move(pattern), bytes, std::move(tail)};
}

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

// The memory a run needs must not depend on its input: compare with a run on a tiny header.
TEST_P(HostileInput, DefinedStatusInFlatMemory) {
    const HostileCase& c = GetParam();
    Invocation small;
    small.args = {"x.pfb"};
    small.input.head = "/FamilyName (A) eexec ";
    small.measureMemory = true;
    // Measured anew for each case with the same program and arguments, so the limit needs no fixed
    // figure for the process itself.
    const long baselineKiB = runProgram(T1XLFD_BIN, small).maxRssKiB;

    Invocation run;
    run.args = {"x.pfb"};
    run.input = c.input;
    run.measureMemory = true;
    const Result r = runProgram(T1XLFD_BIN, run);
    ASSERT_GT(baselineKiB, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "");
    // The allowance is 1 MiB, while the smallest input has some 20 million bytes, so a program
    // that held its whole input would exceed it.
    EXPECT_LE(r.maxRssKiB, baselineKiB + 1024) << "peak memory grew with the input";
    if (c.status == 0) {
        // Searching backwards from position 0 tests just the start. The assertion also ends the
        // case on empty output, before back() is called on it.
        ASSERT_EQ(r.out.rfind("x.pfb -", 0), 0u) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
        EXPECT_EQ(r.out.back(), '\n');
        // An XLFD name has 14 fields with a hyphen before each, so a hyphen let through into a
        // field would make the count 15.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '-'), 14) << r.out;
    } else {
        EXPECT_EQ(r.out, "");
    }
}

// The five inputs that must fail never contain the word eexec; the two that must succeed end with
// it. GoogleTest builds the test names from the case names, which must therefore be unique.
INSTANTIATE_TEST_SUITE_P(
    T1xlfd, HostileInput,
    ::testing::Values(HostileCase{"GibibyteOfNul", repeated("", std::string(1, '\0'), 1024 * kMiB), 1},
                      HostileCase{"HundredMegabytesOfOpenParentheses", repeated("", "(", 100 * 1000 * 1000), 1},
                      HostileCase{"StringNestedHundredMillionDeep", repeated("/FullName ", "(", 100 * 1000 * 1000), 1},
                      HostileCase{"EndlessWord", repeated("", "abcdefghijklmnopqrstuvwxyz", 100 * 1000 * 1000), 1},
                      HostileCase{"StringLeftOpen", repeated("/Notice (", "Copyright ", 100 * 1000 * 1000), 1},
                      HostileCase{"LongHeaderThenEexec",
                                  repeated("", "/FamilyName (Long) dup 32 /space put 0 1 255 {1 index exch} for\n",
                                           64 * kMiB, "\ncurrentfile eexec\n"),
                                  0},
                      HostileCase{"RandomBytesThenEexec",
                                  Feed{randomBytes(20 * 1000 * 1000, 7, false), "", 0, " eexec\n"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Inputs for the comparison: the fuzzer's seeds, then random mixtures of header fragments
// and raw bytes, which reach every reader and every table.
std::vector<std::string> comparisonInputs() {
    std::vector<std::string> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS)) {
        inputs.push_back(readFile(entry.path()));
    }
    // The last fragment starts with a NUL, so it needs its length given: built from the literal
    // alone it would be empty. 4294967296 is 2^32, one more than 32 bits can hold.
    const std::vector<std::string> fragments = {"/Notice",
                                                "/FullName",
                                                "/FamilyName",
                                                "/Weight",
                                                "/ItalicAngle",
                                                "/isFixedPitch",
                                                "eexec",
                                                "EEXEC",
                                                "(",
                                                ")",
                                                " ",
                                                "\r",
                                                "\n",
                                                "\x1a",
                                                "\t",
                                                "-12.5",
                                                "0",
                                                "4294967296",
                                                "true",
                                                "False",
                                                "Bold",
                                                "SemiBold",
                                                " Italic",
                                                " Regular",
                                                " Oblique",
                                                " Condensed",
                                                " Sans",
                                                "(c) Adobe",
                                                "URW++",
                                                "Title\r\nWave",
                                                std::string(120, 'q'),
                                                std::string(60, '('),
                                                "/Key/Value",
                                                "readonly def",
                                                std::string("\0\x80\xff", 3)};
    std::mt19937 random(1234);
    for (int n = 0; n < 300; ++n) {
        std::string text;
        const int pieces = 1 + static_cast<int>(random() % 40);
        for (int p = 0; p < pieces; ++p) {
            if (random() % 5 == 0) {
                text += randomBytes(random() % 16, static_cast<std::uint32_t>(random()), true);
            } else {
                text += fragments[random() % fragments.size()];
            }
            // A space follows only about half of the pieces, so neighbours also run together:
            // "Bold" and "SemiBold" may become the single word "BoldSemiBold".
            if (random() % 2 == 0) text += ' ';
        }
        inputs.push_back(text);
    }
    return inputs;
}

// The same header as a PFA and as the text segment of a PFB: t1xlfd-scale names the file
// in memory, t1xlfd reads it from a pipe; both must give the same line or none.
std::vector<std::string> asFontFiles(const std::string& header) {
    const auto length = static_cast<std::uint32_t>(header.size());
    std::string pfb = {'\x80', '\x01'};
    // A PFB segment header gives the length least significant byte first: 300 bytes, 0x12C, become
    // 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) pfb += static_cast<char>((length >> shift) & 0xFF);
    return {"%!" + header, pfb + header};
}

// What t1xlfd prints for a font on its standard input: the line, or none.
std::string lineOf(bool named, const t1xlfd::XlfdName& name) {
    return named ? "font.pfb " + std::string(name.text, name.length) + "\n" : "";
}

// Every input is named both ways in this process: from memory, and from a descriptor as t1xlfd
// reads its standard input. Every 16th also goes through the t1xlfd process, which adds its
// command line, its line on standard output and its status.
TEST(SameName, InProcessFileNamingAgreesWithTheT1xlfdProcess) {
    constexpr int kEveryProcessRun = 16;
    int named = 0, files = 0, runs = 0, runsNamed = 0;
    for (const std::string& input : comparisonInputs()) {
        for (const std::string& file : asFontFiles(input)) {
            ++files;
            const std::vector<unsigned char> bytes(file.begin(), file.end());
            t1xlfd::XlfdName name;
            const bool inMemory = !t1xlfd::nameFontFile(bytes, name);
            const std::string line = lineOf(inMemory, name);

            const testing_support::MemoryFile standardInput(file);
            t1xlfd::XlfdName fromDescriptor;
            int readError = 0;
            const bool onDescriptor = t1xlfd::nameFontOnDescriptor(standardInput.fd(), fromDescriptor, readError);
            ASSERT_EQ(readError, 0) << file;
            ASSERT_EQ(lineOf(onDescriptor, fromDescriptor), line) << file;
            named += inMemory;
            if (files % kEveryProcessRun != 0) continue;

            const Result process = runProgram(T1XLFD_BIN, {"font.pfb"}, file);
            ASSERT_EQ(process.status, inMemory ? 0 : 1) << file;
            ASSERT_EQ(process.out, line) << file;
            ++runs;
            runsNamed += inMemory;
        }
    }
    // Both outcomes must be well represented, in the process runs too, or the comparison
    // proves little.
    EXPECT_GT(named, 60);
    EXPECT_GT(files - named, 60);
    EXPECT_GT(runsNamed, 10);
    EXPECT_GT(runs - runsNamed, 10);
    std::printf("[ figures  ] %d files, %d named; %d of them through the t1xlfd process, %d named\n", files, named,
                runs, runsNamed);
}

}  // namespace
