// The t1xlfd executable: bytes on standard input, one fonts.scale line (or none) out.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installed_fonts.hpp"
#include "process.hpp"
#include "tempdir.hpp"

namespace {

using namespace std::string_literals;
using testing_support::Invocation;
using testing_support::Result;
using testing_support::runProgram;
using testing_support::Stream;

// The fields after the set width, the same for each proportional font here: empty add-style, four
// zero sizes and resolutions, spacing p, zero average width, and the encoding. It holds nine '-',
// which with the five of a start such as "--a-medium-r-normal" make the fourteen of a full name.
// Fixed-pitch cases spell their ending out, since their spacing field differs.
const std::string kTail = "--0-0-0-0-p-0-iso8859-1\n";

// A header made of the given lines, ended the way fonts end their cleartext.
std::string font(const std::string& body) { return body + "\ncurrentfile eexec\n"; }

// One run of t1xlfd that must succeed. Shared by the four NameLine suites below, which differ in
// the rule they exercise and not in how they are checked.
struct LineCase {
    // Becomes the last part of the test's name through the lambda that closes each suite, so it
    // must be unique within its suite and made of letters, digits and underscores, as GoogleTest
    // demands.
    const char* name;
    // A std::string because font bytes may include NUL. A LineCase whose literal holds a NUL
    // writes it with the s suffix; converted from a plain char pointer, the text would end at the
    // first NUL.
    std::string input;
    std::string expected;  // the whole of standard output for the label "x.pfb"
};

// GoogleTest finds this through the argument's namespace and uses it to show the parameter.
// Without it a failure would dump the struct's raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// Carries no state of its own; it ties the one test body below to the suites instantiated under
// different prefixes, giving names such as Readers/NameLine.PrintsExpectedLine/NoKeysGiveDefaults.
class NameLine : public ::testing::TestWithParam<LineCase> {};

// The checks are EXPECT and not ASSERT, so a wrong line still shows the error text and exit status
// that came with it.
TEST_P(NameLine, PrintsExpectedLine) {
    const LineCase& c = GetParam();
    // The argument is just the label that starts the line; the font itself arrives on standard
    // input.
    const Result r = runProgram(T1XLFD_BIN, {"x.pfb"}, c.input);
    EXPECT_EQ(r.out, c.expected);
    // A successful run must also be silent: a warning fails the case even if the line is right.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// The longest string or word that is kept whole. With 99 letters already read, a following '/' is
// swallowed, so "/Weight (Bold)" after it is no longer a key and the weight stays medium; with a
// ')' there instead, the string ends normally and the next key is found.
const std::string k99 = std::string(99, 'a');

// How bytes become words and strings. Blanks at the front of a value go, while inner and trailing
// ones stay: "(  Bold  Italic )" gives "bold  italic ". A '-' in a family has to turn into a space
// because it separates the fields of the name. In "a\r\r\nb" three bytes give two spaces: the
// carriage return right before the line feed is dropped and the other two bytes count as one space
// each. Cases about line ends or segment headers write their own eexec line instead of calling
// font().
INSTANTIATE_TEST_SUITE_P(
    Readers, NameLine,
    ::testing::Values(
        LineCase{"NoKeysGiveDefaults", font("%!FontType1\n/FontType 1 def /FontMatrix [0.001 0 0 0.001 0 0]"),
                 "x.pfb ---medium-r-normal" + kTail},
        LineCase{"PunctuationBecomesSpace", font("/FamilyName (Neo-Grotesk.Serif,Pro) def"),
                 "x.pfb --neo grotesk serif pro-medium-r-normal" + kTail},
        LineCase{"TabsHighBytesAndNulAreSpaces", font("/FamilyName\t(\x80\xff Sans\tSerif\x01\0X)"s),
                 "x.pfb --sans serif  x-medium-r-normal" + kTail},
        LineCase{"CarriageReturnBeforeLineFeedIsDropped", font("/Notice (title\r\nwave)\r\n/FamilyName\r(A)"),
                 "x.pfb -titlewave-a-medium-r-normal" + kTail},
        // Classic Mac line ends: a carriage return alone ends a line, so the key after it stays a key.
        LineCase{"CarriageReturnAloneEndsLine",
                 "/Notice (URW)def\r/FullName (C Bold Italic)def\r"
                 "/FamilyName (C)def\r/Weight (Bold)def\rcurrentfile eexec\r",
                 "x.pfb -urw-c-bold-i-normal" + kTail},
        LineCase{"CarriageReturnAloneInString", font("/FamilyName (a\rb)"), "x.pfb --a b-medium-r-normal" + kTail},
        LineCase{"TwoCarriageReturnsAndLineFeed", font("/FamilyName (a\r\r\nb)"),
                 "x.pfb --a  b-medium-r-normal" + kTail},
        LineCase{"SpacesInsideStringKept", font("/Weight (  Bold  Italic )"),
                 "x.pfb ---bold  italic -r-normal" + kTail},
        LineCase{"NestedParenthesesKept", font("/FamilyName ((c) x (y(z)))"),
                 "x.pfb --(c) x (y(z))-medium-r-normal" + kTail},
        // Backslash escapes are not interpreted: "\\)" closes the string.
        LineCase{"EscapedParenthesisCloses", font("/FamilyName (a\\) b) /Weight (Bold)"),
                 "x.pfb --a -bold-r-normal" + kTail},
        LineCase{"EmptyStringsKeepEarlierValue",
                 font("/FamilyName (Alpha) /FamilyName ( ) /FamilyName () /FamilyName (\t)"),
                 "x.pfb --alpha-medium-r-normal" + kTail},
        LineCase{"RepeatedKeyTakesLastValue", font("/FamilyName (Alpha) /FamilyName (Beta)"),
                 "x.pfb --beta-medium-r-normal" + kTail},
        LineCase{"StringRightAfterKey",
                 font("/FullName(LMRoman10-Bold)readonly def\n"
                      "/FamilyName(LMRoman10)readonly def\n"
                      "/Weight(Bold)readonly def"),
                 "x.pfb --lmroman10-bold-r-normal" + kTail},
        // "/Key/Value": the slash ends the key and is consumed, so a string key sees 'V' and
        // gives up, while a word key still takes the value.
        LineCase{"SlashEndsKeyAndIsConsumed", font("/Weight/Bold /isFixedPitch/true"),
                 "x.pfb ---medium-r-normal--0-0-0-0-m-0-iso8859-1\n"},
        LineCase{"UnquotedStringValueIsSkipped", font("/FamilyName Alpha /Weight (Bold)"),
                 "x.pfb ---bold-r-normal" + kTail},
        // 99 characters fit; the 100th (here the '/' of a key) is lost and the rest of the
        // string is read as ordinary words.
        LineCase{"StringCutAt99LosesNextChar", font("/FullName (" + k99 + "/Weight (Bold))"),
                 "x.pfb ---medium-r-normal" + kTail},
        LineCase{"StringOf99IsWhole", font("/FamilyName (" + k99 + ") /Weight (Bold)"),
                 "x.pfb --" + k99 + "-bold-r-normal" + kTail},
        LineCase{"WordCutAt99LosesNextChar", font("/ItalicAngle " + std::string(99, '0') + "/FamilyName (Lost)"),
                 "x.pfb ---medium-r-normal" + kTail},
        LineCase{"WordOf99ThenNextKey", font("/ItalicAngle " + std::string(98, '0') + "1 /FamilyName (Kept)"),
                 "x.pfb --kept-medium-i-normal" + kTail},
        LineCase{"EexecInCutStringEndsScan", "/Notice (" + std::string(100, 'n') + " eexec ) /FamilyName (Late)",
                 "x.pfb ---medium-r-normal" + kTail},
        LineCase{"EexecAfterSegmentHeader", "\x80\x01\x10\x00\x00\x00/FamilyName (Seg)\rcurrentfile eexec\r\x80\x02"s,
                 "x.pfb --seg-medium-r-normal" + kTail},
        // The segment header's length bytes are binary: 0x1A there must not end the input,
        // nor 0x0D count as a line end.
        LineCase{"SegmentLengthHoldsControlZ", "\x80\x01\x1a\x0d\x00\x00/FamilyName (A) currentfile eexec\n\x80\x02"s,
                 "x.pfb --a-medium-r-normal" + kTail}),
    [](const auto& info) { return std::string(info.param.name); });

// Which words count as keys and where reading stops. Keys and eexec match in either case, but only
// as whole words. In the last case a second /FamilyName follows eexec; since a repeated key takes
// its last value, reading too far would show up as family b.
INSTANTIATE_TEST_SUITE_P(
    KeyScan, NameLine,
    ::testing::Values(LineCase{"KeysIgnoreCase",
                               "/notice (Adobe) /FAMILYNAME (A) /weight (Bold) /italicangle 9\n"
                               "/ISFIXEDPITCH True EExec ",
                               "x.pfb -adobe-a-bold-i-normal--0-0-0-0-m-0-iso8859-1\n"},
                      LineCase{"KeyInsideLongerWordIsNoKey", font("/FamilyNames (A) /XWeight (Bold)"),
                               "x.pfb ---medium-r-normal" + kTail},
                      LineCase{"TextAfterEexecIsNotRead", font("/FamilyName (A)") + "/FamilyName (B)",
                               "x.pfb --a-medium-r-normal" + kTail}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a /FamilyName, or with an empty one, the family is the /FullName without its
// last words where they spell the part of the last /FontName after its '-' (case and
// spaces ignored); else the /FontName's part before the '-', its '/' dropped, lower-cased.
INSTANTIATE_TEST_SUITE_P(
    FamilyFromFontName, NameLine,
    ::testing::Values(
        LineCase{"FullNameWithoutStyle", font("/FullName (Fira Sans Regular) /FontName /FiraSans-Regular def"),
                 "x.pfb --fira sans-medium-r-sans" + kTail},
        LineCase{"SeveralWordsOfFamily",
                 font("/FullName (Alegreya Sans SC Bold) /Weight (Bold)\n/FontName /AlegreyaSansSC-Bold def"),
                 "x.pfb --alegreya sans sc-bold-r-sans" + kTail},
        LineCase{"StyleSpelledInTwoWords",
                 font("/FontName /CabinCondensed-SemiBoldCondensed def\n"
                      "/FullName (Cabin Condensed SemiBold Condensed)"),
                 "x.pfb --cabin condensed-medium-r-condensed" + kTail},
        LineCase{"CaseAndSpacesIgnored",
                 font("/FullName ( Brightwell SC  black Italic ) /FontName /BrightwellSC-BlackItalic"),
                 "x.pfb --brightwell sc-medium-i-normal" + kTail},
        LineCase{"StyleAfterTwoHyphens", font("/FullName (Iota Sans Bold) /FontName /Iota-Sans-Bold def"),
                 "x.pfb --iota-medium-r-sans" + kTail},
        LineCase{"EmptyFamilyName",
                 font("/FamilyName () readonly def\n/FullName (Gamma Bold) /FontName /Gamma-Bold def"),
                 "x.pfb --gamma-medium-r-normal" + kTail},
        LineCase{"FullNameOfStyleAlone", font("/FullName (Black) /FontName /BrightwellSC-Black def"),
                 "x.pfb --brightwellsc-medium-r-normal" + kTail},
        LineCase{"StyleNotAtTheEnd", font("/FullName (Brightwell SC Black Italic) /FontName /BrightwellSC-Black"),
                 "x.pfb --brightwellsc-medium-i-normal" + kTail},
        LineCase{"StyleInsideAWord", font("/FullName (Brightwell SCBlack) /FontName /BrightwellSC-Black def"),
                 "x.pfb --brightwellsc-medium-r-normal" + kTail},
        LineCase{"NoFullName", font("/FontName /BrightwellSC-Black def"),
                 "x.pfb --brightwellsc-medium-r-normal" + kTail},
        LineCase{"FontNameWithoutDash", font("/FullName (CMR10) /FontName /CMR10 def"),
                 "x.pfb --cmr10-medium-r-normal" + kTail},
        LineCase{"LastFontNameWins",
                 font("/FullName (Second Bold) /FontName /Second-Regular def /fontname /Second-Bold def"),
                 "x.pfb --second-medium-r-normal" + kTail},
        LineCase{"TailOfAnEarlierFontNameForgotten",
                 font("/FullName (Kappa Regular) /FontName /Kappa-Regular def /FontName /Lambda def"),
                 "x.pfb --lambda-medium-r-normal" + kTail},
        LineCase{"SlashGluedToKey", font("/FONTNAME/Kappa-Regular def"), "x.pfb --kappa-medium-r-normal" + kTail},
        LineCase{"KeyInTheTailStillRead", font("/FullName (Mu Sans) /FontName /Mu-/Weight (Bold)"),
                 "x.pfb --mu-bold-r-sans" + kTail},
        LineCase{"NeitherKey", font("/FullName (Delta Bold) /Weight (Bold)"), "x.pfb ---bold-r-normal" + kTail},
        LineCase{"FamilyNameAfterFontNameWins",
                 font("/FullName (Epsilon Bold) /FontName /Epsilon-Bold def\n/FamilyName (Zeta Sans)"),
                 "x.pfb --zeta sans-medium-r-normal" + kTail},
        LineCase{"FamilyNameBeforeFontNameWins", font("/FamilyName (Eta) /FontName /Theta-Italic def"),
                 "x.pfb --eta-medium-r-normal" + kTail}),
    [](const auto& info) { return std::string(info.param.name); });

// How values turn into the foundry, weight, slant, width and spacing fields. For the slant, an
// italic or oblique word in /FullName beats an upright word, which beats the angle: -12 with
// "Regular" gives r. Without such words a nonzero angle gives i. 4294967296 is 2 to the 32nd,
// which would become 0, and so r, if cut to 32 bits. The weight comes from /Weight alone: "Beta
// Condensed Bold" sets the width yet leaves medium.
INSTANTIATE_TEST_SUITE_P(
    Classification, NameLine,
    ::testing::Values(
        LineCase{"FullExample",
                 font("/Notice (Outlines (c) Adobe Systems Incorporated.)\n"
                      "/FullName (Times Bold Italic) /FamilyName (Times) /Weight (Bold)\n"
                      "/ItalicAngle -15 def /isFixedPitch false def"),
                 "x.pfb -adobe-times-bold-i-normal" + kTail},
        LineCase{"LaterFoundryWins", font("/Notice (Outlines by Adobe Systems; licensed to URW)"),
                 "x.pfb -urw--medium-r-normal" + kTail},
        LineCase{"UnknownFoundryIsEmpty", font("/Notice (Copyright Nobody) /FamilyName (A)"),
                 "x.pfb --a-medium-r-normal" + kTail},
        LineCase{"WeightUnknownKeptLowered", font("/Weight (Medium)"), "x.pfb ---medium-r-normal" + kTail},
        LineCase{"FixedTrue", font("/isFixedPitch True"), "x.pfb ---medium-r-normal--0-0-0-0-m-0-iso8859-1\n"},
        LineCase{"FixedOtherWordLowered", font("/isFixedPitch Maybe"),
                 "x.pfb ---medium-r-normal--0-0-0-0-maybe-0-iso8859-1\n"},
        LineCase{"ZeroAngleObliqueName", font("/ItalicAngle 0 /FullName (Mono Oblique)"),
                 "x.pfb ---medium-o-normal" + kTail},
        LineCase{"AngleOverriddenByUprightName", font("/ItalicAngle -12 /FullName (Alpha Regular)"),
                 "x.pfb ---medium-r-normal" + kTail},
        LineCase{"SlantedWordBeatsUprightWord", font("/FullName (Nimbus Roman No9 L Regular Italic) /ItalicAngle 0"),
                 "x.pfb ---medium-i-normal" + kTail},
        LineCase{"FractionalAngle", font("/ItalicAngle -9.5"), "x.pfb ---medium-i-normal" + kTail},
        LineCase{"ZeroPointZeroAngle", font("/ItalicAngle 0.0"), "x.pfb ---medium-r-normal" + kTail},
        LineCase{"AngleOf2To32DoesNotWrap", font("/ItalicAngle 4294967296"), "x.pfb ---medium-i-normal" + kTail},
        LineCase{"HugeAngleDoesNotWrap", font("/ItalicAngle " + std::string(40, '9')),
                 "x.pfb ---medium-i-normal" + kTail},
        LineCase{"AngleWithoutDigits", font("/ItalicAngle abc"), "x.pfb ---medium-r-normal" + kTail},
        LineCase{"WidthFromFullName", font("/FullName (Beta Condensed Bold)"), "x.pfb ---medium-r-condensed" + kTail},
        LineCase{"FamilyLowered", font("/FamilyName (New Serif Text)"),
                 "x.pfb --new serif text-medium-r-normal" + kTail}),
    [](const auto& info) { return std::string(info.param.name); });

// Font values are lowered, stripped of punctuation and cut at 99 characters; the label must go
// through none of that, so these labels hold capitals, spaces, hyphens and 300 letters.
TEST(Label, IsWrittenExactlyAsGiven) {
    const std::string header = font("/FamilyName (A)");
    const std::string longLabel(300, 'L');
    // The braced list needs a single element type, hence c_str() beside the literals. Each pointer
    // is copied into a std::string, and longLabel outlives the loop.
    for (const std::string label : {"TIMES.PFB", "NimbusRoman-Regular.pfb", "a b-c", longLabel.c_str()}) {
        const Result r = runProgram(T1XLFD_BIN, {label}, header);
        EXPECT_EQ(r.out, label + " --a-medium-r-normal" + kTail) << label;
        EXPECT_EQ(r.status, 0);
    }
}

// Closes the usage message. Tests compare the whole of standard error, so a change of wording in
// the program has to be made here too.
const std::string kTryHelp = "Try 't1xlfd --help' for more information.\n";

// An entry without a file name is of no use to any index: that is a usage error.
TEST(Label, MissingOrEmptyIsUsageError) {
    // The first element spells out its type so that the braced list can be deduced; the others
    // convert to it. {"", "b.pfb"} shows that a later name does not stand in for an empty label,
    // and the "--" sets that the separator is not itself taken as one.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {""}, {"", "b.pfb"}, {"--"}, {"--", ""}}) {
        const Result r = runProgram(T1XLFD_BIN, args, font("/FamilyName (A)"));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "t1xlfd: missing LABEL, the file name the entry starts with\n" + kTryHelp);
        // Status 2 marks wrong usage, apart from the 1 that NoLine expects when the arguments are
        // fine but no line can be written. The font given here is good, so the label alone causes
        // the failure.
        EXPECT_EQ(r.status, 2);
    }
}

// Even "-o", which has the look of an option, changes nothing once the label has been read.
TEST(Label, FurtherArgumentsAreIgnored) {
    const Result r = runProgram(T1XLFD_BIN, {"a.pfb", "b.pfb", "-o"}, font("/FamilyName (A)"));
    EXPECT_EQ(r.out, "a.pfb --a-medium-r-normal" + kTail);
}

// Runs through a shell so that standard input is the file itself rather than bytes handed over by
// runProgram. Both paths go into the command unquoted, so they must hold no spaces or shell
// characters. The shell passes on the status of its last command, which is why the status can
// still be checked.
TEST(Sample, BundledSampleIsNamed) {
    const Result r = runProgram("/bin/sh", {"-c", std::string(T1XLFD_BIN) + " sample.pfa < " SAMPLE_FONT}, "");
    EXPECT_EQ(r.out, "sample.pfa -titlewave-quillmark-demibold-i-normal" + kTail);
    EXPECT_EQ(r.status, 0);
}

// An example entry of the documentation: "FILE XLFD-NAME".
struct DocumentedEntry {
    // Used only to say in a failure message which document holds the entry.
    std::string source;
    // The text before the first space; serves both to find the font and as the label given to
    // t1xlfd.
    std::string file;
    // The whole entry, file name included, after indentation, a leading '+' and man page escapes
    // are removed, so it can be compared directly with a line of output.
    std::string line;
};

// Keeps prose and command lines from being taken for entries. The comparison is case-sensitive:
// "x.pfb" passes and "TIMES.PFB" does not.
bool isFontFileName(const std::string& word) {
    const std::string ext = std::filesystem::path(word).extension().string();
    return ext == ".pfb" || ext == ".pfa" || ext == ".t1";
}

// The lines of README.md and the man pages that are fonts.scale entries: a font's file
// name, a space, and a name with the fourteen '-' of an XLFD name. In the man pages "\-"
// is a '-'.
std::vector<DocumentedEntry> documentedEntries() {
    std::vector<DocumentedEntry> entries;
    for (const std::string source : {"README.md", "man/t1xlfd.1.in", "man/t1xlfd-scale.1.in"}) {
        std::istringstream text(testing_support::readFile(SOURCE_DIR "/" + source));
        for (std::string line; std::getline(text, line);) {
            // Erases just the backslash, so "a\-b" becomes "a-b". It runs before the tests below
            // because they look for " -" and count '-'.
            for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
            // Indentation must go first: the file name is whatever precedes the first space. On a
            // blank line the search finds nothing and the erase empties the line, which is then
            // skipped for having no space.
            line.erase(0, line.find_first_not_of(' '));
            if (line.starts_with('+')) line.erase(0, 1);  // a line of --check's difference
            const std::size_t space = line.find(' ');
            // The npos test has to come first, since compare throws when its position lies beyond
            // the end of the string.
            if (space == std::string::npos || line.compare(space, 2, " -") != 0) continue;
            // Fourteen is a minimum and not an exact count, because '-' in the file name, as in
            // "NimbusRoman-Regular.pfb", is counted too.
            if (!isFontFileName(line.substr(0, space)) || std::count(line.begin(), line.end(), '-') < 14) continue;
            entries.push_back({source, line.substr(0, space), line});
        }
    }
    return entries;
}

// Where a documented file is: among the test packages' fonts, else in the bundled examples.
std::string fontFileNamed(const std::vector<std::string>& installed, const std::string& file) {
    // The first installed font of that name wins, so a bundled example is used only when no
    // package provides the file. An empty result tells the caller that neither place has it.
    for (const std::string& path : installed) {
        if (std::filesystem::path(path).filename() == file) return path;
    }
    const std::string bundled = SOURCE_DIR "/examples/" + file;
    return std::filesystem::exists(bundled) ? bundled : "";
}

// Each example entry of the documentation is one the programs print for the font of that
// file name as Debian installs it: t1xlfd's line, or one of the index of the font's folder
// (names of their own and other encodings need the folder).
TEST(Documentation, ExampleEntriesAreWhatTheProgramsPrint) {
    const std::vector<DocumentedEntry> entries = documentedEntries();
    // Guards against an empty pass: if the documents' layout changed and no entry were recognized,
    // the loop below would check nothing and still succeed.
    ASSERT_GE(entries.size(), 5u) << "the examples were not found";
    const std::vector<std::string> installed = testing_support::testPackageFonts();
    // Collected instead of failing at once, so that the entries whose fonts are present are still
    // checked.
    std::vector<std::string> missing;
    for (const DocumentedEntry& entry : entries) {
        const std::string path = fontFileNamed(installed, entry.file);
        if (path.empty()) {
            missing.push_back(entry.file);
            continue;
        }
        // The "--" keeps a file name that starts with '-' from being read as an option.
        const Result single = runProgram(T1XLFD_BIN, {"--", entry.file}, testing_support::readFile(path));
        // Most direct match first: the index of the whole folder is built only if the single line
        // differs.
        if (single.out == entry.line + "\n") continue;
        const std::string folder = std::filesystem::path(path).parent_path().string();
        // With "-o -" the index comes back on standard output, where the search below reads it.
        const Result index = runProgram(T1XLFD_SCALE_BIN, {"-o", "-", folder}, "");
        // The added line feeds force a match on a complete line. The one put before the output
        // lets its first line match as well; without it an entry at the top of the index would be
        // missed.
        EXPECT_NE(("\n" + index.out).find("\n" + entry.line + "\n"), std::string::npos)
            << entry.source << ": " << entry.line << "\n  t1xlfd prints: " << single.out << "  from " << path;
    }
    if (!missing.empty()) {
        std::string files;
        for (const std::string& file : missing) files += " " + file;
        // FAIL returns from the test, so the skip below is reached only outside CI. A mismatch
        // recorded in the loop still counts as a failure even if the test is then skipped.
        if (testing_support::inCi()) FAIL() << "fonts of the documentation's examples are missing:" << files;
        GTEST_SKIP() << "fonts of the documentation's examples are not installed:" << files;
    }
}

// Holds a full Invocation where LineCase holds just input, because some failures come from the
// state of the streams and not from the bytes.
struct FailureCase {
    const char* name;
    Invocation run;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class NoLine : public ::testing::TestWithParam<FailureCase> {};

// An input that yields no line is an ordinary outcome for a caller looping over files, so it is
// told by the status alone and standard error stays empty.
TEST_P(NoLine, ExitsWithOneAndPrintsNothing) {
    const Result r = runProgram(T1XLFD_BIN, GetParam().run);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

// Uses the same label as the NameLine tests, so the missing label of the usage error can't be the
// reason for a failure here.
Invocation withInput(const std::string& input) {
    Invocation run;
    run.args = {"x.pfb"};
    run.input.head = input;
    return run;
}

// Builds on withInput and then sets both stream modes, so that a case names the broken one and the
// intact one side by side.
Invocation withStreams(const std::string& input, Stream in, Stream out) {
    Invocation run = withInput(input);
    run.stdinMode = in;
    run.stdoutMode = out;
    return run;
}

// Reasons for giving no line. The word eexec must be seen complete, with a byte after it: "eexec"
// at the very end of the input fails, while "EExec " with a blank succeeds in KeyScan. Inside a
// string it does not count, and an unclosed string swallows it. A 0x1A in the cleartext ends the
// input even in the middle of the word. The last three cases pass a complete header, so the closed
// or full stream is what makes them fail.
INSTANTIATE_TEST_SUITE_P(
    Failures, NoLine,
    ::testing::Values(
        FailureCase{"EmptyInput", withInput("")},
        FailureCase{"NoEexec", withInput("/FamilyName (A) /Weight (Bold) def\n")},
        FailureCase{"EexecWithoutEndOfWord", withInput("/FamilyName (A) eexec")},
        FailureCase{"EexecInsideString", withInput("/Notice (x eexec y)\n")},
        FailureCase{"ControlZBeforeEexec", withInput("/FamilyName (A)\x1a\ncurrentfile eexec\n")},
        FailureCase{"ControlZInsideEexec", withInput("/FamilyName (A) ee\x1axec\n")},
        FailureCase{"StringLeftOpen", withInput("/FamilyName (A eexec\n")},
        // Only the segment header is binary: a 0x1A after it, or one not at the very start, ends the input.
        FailureCase{"ControlZAfterSegmentHeader",
                    withInput("\x80\x01\x1b\x00\x00\x00\x1a/FamilyName (A) currentfile eexec\n")},
        FailureCase{"SegmentHeaderNotAtStart", withInput(" \x80\x01\x1a\x00\x00\x00/FamilyName (A) eexec\n")},
        FailureCase{"ClosedStdin", withStreams(font(""), Stream::Closed, Stream::Pipe)},
        FailureCase{"FullStdout", withStreams(font(""), Stream::Pipe, Stream::DevFull)},
        FailureCase{"ClosedStdout", withStreams(font(""), Stream::Pipe, Stream::Closed)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
