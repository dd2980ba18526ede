// The command lines of both programs: help, version and usage errors, the spellings they
// share, what a usage error says, the options each man page lists against those its --help
// lists, and t1xlfd on a terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "malloc_count.hpp"
#include "messages.hpp"
#include "process.hpp"
#include "scale_support.hpp"
#include "tempdir.hpp"

namespace {

using namespace std::string_literals;
using testing_support::Result;
using testing_support::runProgram;

struct Program {
    const char* name;
    const char* binary;
};

constexpr Program kPrograms[] = {{"t1xlfd", T1XLFD_BIN}, {"t1xlfd-scale", T1XLFD_SCALE_BIN}};

// "did you mean" looks only at names within kMostEditsToNear of the word's length, and
// there works out only the cells near the diagonal: an -a name of 128 KiB against 128 names
// of 100 letters once took 10 s and 112 MB (a full table per name, a row per letter).
TEST(UsageErrors, SuggestionsCostLittleWhateverTheNames) {
    if (!testing_support::countingMallocCalls()) GTEST_SKIP() << "AddressSanitizer brings its own malloc";
    std::vector<std::string> known;
    for (int i = 0; i < 128; ++i) known.push_back(std::string(97, char('a' + i % 26)) + "-" + std::to_string(i % 10));
    const std::string longName = std::string(1000, 'k') + "-enc";
    known.push_back(longName);
    const std::string hugeWord(128 << 10, 'a');
    long before = testing_support::mallocCalls();
    EXPECT_TRUE(t1xlfd::nearestNames(hugeWord, known).empty());
    EXPECT_LT(testing_support::mallocCalls() - before, 50) << "malloc calls for a word of 128 KiB";

    // Long names are still found a swap or a letter away, at the cost of a few rows.
    std::string swapped = longName;
    std::swap(swapped[1000], swapped[1001]);
    before = testing_support::mallocCalls();
    EXPECT_EQ(t1xlfd::nearestNames(swapped, known), std::vector<std::string>{longName});
    EXPECT_LT(testing_support::mallocCalls() - before, 50) << "malloc calls for a word of 1,004 letters";
    EXPECT_EQ(t1xlfd::nearestNames(longName + "s", known), std::vector<std::string>{longName});
    const std::vector<std::string> fiveAway = t1xlfd::nearestNames(std::string(97, 'c') + "-x", known);
    EXPECT_EQ(fiveAway, (std::vector<std::string>{known[2], known[28], known[54], known[80]}));  // at most four
}

bool isIn(char c, std::string_view set) { return c == '\0' || set.find(c) != std::string_view::npos; }

// The option words in text: "-o", "--output" (of "--output=FILE"), "--" alone; a word
// starts after white space, a comma, '[' or '|', and ends before one of those, '=' or ']'.
std::set<std::string> optionWords(const std::string& text) {
    std::set<std::string> words;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '-' || (at > 0 && !isIn(text[at - 1], " \t\n,[|"))) continue;
        std::size_t end = at;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
        const std::string word = text.substr(at, end - at);
        const std::size_t dashes = word.starts_with("--") ? 2 : 1;
        const bool named = word.size() > dashes && std::isalpha(static_cast<unsigned char>(word[dashes]));
        if ((named || word == "--") && isIn(end < text.size() ? text[end] : '\0', " \t\n,=]|")) words.insert(word);
        at = end;
    }
    return words;
}

std::string replaceAll(const std::string& text, std::string_view from, std::string_view to) {
    std::string result;
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(from, at)) != std::string::npos; at = found + from.size()) {
        result.append(text, at, found - at);
        result.append(to);
    }
    return result.append(text, at, std::string::npos);
}

// A man page's line as read: font changes and quotes gone, "\-" a hyphen, the macro name
// (".BR") dropped.
std::string plainManLine(std::string line) {
    for (const char* font : {"\\fB", "\\fI", "\\fR", "\\fP", "\""}) line = replaceAll(line, font, "");
    line = replaceAll(line, "\\-", "-");
    if (line.starts_with(".")) line = line.substr(std::min(line.find(' '), line.size()));
    return line;
}

// The lines of the man page's section NAME, up to the next section.
std::vector<std::string> manSection(const std::string& page, const std::string& name) {
    std::vector<std::string> lines;
    std::istringstream in(page);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(".SH "))
            inside = line == ".SH " + name;
        else if (inside)
            lines.push_back(line);
    }
    return lines;
}

// The options OPTIONS describes: the tag line after each .TP.
std::set<std::string> manOptions(const std::string& page) {
    std::set<std::string> options;
    const std::vector<std::string> lines = manSection(page, "OPTIONS");
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != ".TP") continue;
        const std::set<std::string> words = optionWords(plainManLine(lines[i + 1]));
        options.insert(words.begin(), words.end());
    }
    return options;
}

std::set<std::string> manSynopsisOptions(const std::string& page) {
    std::string text;
    for (const std::string& line : manSection(page, "SYNOPSIS")) text += plainManLine(line) + "\n";
    return optionWords(text);
}

// The options --help describes: the first column of its lines that start "  -".
std::set<std::string> helpOptions(const std::string& help) {
    std::set<std::string> options;
    std::istringstream in(help);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("  -")) continue;
        const std::set<std::string> words = optionWords(line.substr(0, line.find("  ", 2)));
        options.insert(words.begin(), words.end());
    }
    return options;
}

// The options of the usage lines that open --help.
std::set<std::string> helpUsageOptions(const std::string& help) {
    std::string text;
    std::istringstream in(help);
    for (std::string line; std::getline(in, line) && (line.starts_with("usage: ") || line.starts_with("    "));)
        text += line.substr(line.find(' ')) + "\n";
    return optionWords(text);
}

std::string joined(const std::set<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += word + " ";
    return text;
}

// Each man page lists in OPTIONS exactly the options its program's --help lists in its
// table, and in SYNOPSIS those of its usage lines; every option of those is in the table.
TEST(ManPages, ListTheOptionsOfTheHelp) {
    for (const Program& program : kPrograms) {
        const std::string page = testing_support::readFile(SOURCE_DIR "/man/"s + program.name + ".1.in");
        const std::string help = runProgram(program.binary, {"--help"}, "").out;
        const std::set<std::string> options = helpOptions(help);
        const std::set<std::string> usage = helpUsageOptions(help);
        ASSERT_GE(usage.size(), 4u) << program.name << ": " << help;
        EXPECT_EQ(joined(manOptions(page)), joined(options)) << program.name << ".1 OPTIONS";
        EXPECT_EQ(joined(manSynopsisOptions(page)), joined(usage)) << program.name << ".1 SYNOPSIS";
        for (const std::string& option : usage)
            EXPECT_TRUE(options.contains(option)) << program.name << " --help: " << option << " is not described";
    }
}

// Reads from fd until it ends or `until` is in what was read, for at most ten seconds.
std::string readFrom(int fd, const std::string& until = "") {
    std::string text;
    char buffer[4096];
    while (until.empty() || text.find(until) == std::string::npos) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 10'000) <= 0) break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

struct TerminalRun {
    std::string promptSeen;  // standard error before anything was typed
    std::string out;
    std::string err;  // standard error after that
    int status = -1;
};

// Runs t1xlfd with args, its standard input a terminal: once standard error has said
// something, or after a second of silence, `typed` is typed, then Ctrl-D.
TerminalRun runOnTerminal(const std::vector<std::string>& args, const std::string& typed) {
    TerminalRun run;
    int terminal = -1, side = -1, out[2], err[2];
    if (::openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) {
        ADD_FAILURE() << "no terminal or pipe";
        return run;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        ::dup2(side, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (const int fd : {terminal, side, out[0], out[1], err[0], err[1]}) ::close(fd);
        std::vector<char*> argv{const_cast<char*>(T1XLFD_BIN)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(T1XLFD_BIN, argv.data());
        ::_exit(127);
    }
    for (const int fd : {side, out[1], err[1]}) ::close(fd);
    pollfd said{err[0], POLLIN, 0};
    if (::poll(&said, 1, 1000) > 0) run.promptSeen = readFrom(err[0], "\n");
    const std::string keys = typed + "\x04";
    [[maybe_unused]] const ssize_t n = ::write(terminal, keys.data(), keys.size());
    run.out = readFrom(out[0]);
    run.err = readFrom(err[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    for (const int fd : {terminal, out[0], err[0]}) ::close(fd);
    return run;
}

// "t1xlfd font.pfb" with the '<' forgotten reads the terminal: one line says so before it
// waits, and the font typed is named as ever. Help reads nothing, and says nothing of it.
TEST(Terminal, T1xlfdSaysWhatItWaitsFor) {
    const TerminalRun named = runOnTerminal({"x.pfb"}, "/FamilyName (A)\ncurrentfile eexec\n");
    EXPECT_EQ(named.promptSeen,
              "t1xlfd: reading the font from the terminal (end it with Ctrl-D); usage: t1xlfd LABEL < FONT\n");
    EXPECT_EQ(named.out, "x.pfb --a-medium-r-normal--0-0-0-0-p-0-iso8859-1\n");
    EXPECT_EQ(named.err, "");
    EXPECT_EQ(named.status, 0);

    const TerminalRun help = runOnTerminal({"-h"}, "");
    EXPECT_EQ(help.promptSeen, "");
    EXPECT_EQ(help.out.rfind("usage: t1xlfd ", 0), 0u) << help.out;
    EXPECT_EQ(help.status, 0);
}

// t1xlfd's usage and the line after each usage error.
const std::string kUsage =
    "usage: t1xlfd [--] LABEL < FONT\n"
    "       t1xlfd -h | --help | -v | --version\n";
const std::string kTryHelp = "Try 't1xlfd --help' for more information.\n";
const std::string kTail = "--0-0-0-0-p-0-iso8859-1\n";

// A header made of the given lines, ended the way fonts end their cleartext.
std::string font(const std::string& body) { return body + "\ncurrentfile eexec\n"; }

// t1xlfd-scale asked for ISO 8859-1 alone and header names alone, as its tests of the
// folder and the file ask.
using testing_support::scale;

// -h, --help, -v and --version of both programs, whatever else is on the line or on standard
// input: the answer on standard output, nothing on standard error, status 0, no font named.
// The help opens with the usage and names --version, the same for every spelling; the
// version is the project's, which the title of the program's man page says too.
struct HelpOrVersionCase {
    const char* name;
    const Program& program;
    std::vector<std::string> args;
    bool help;  // else the version
};

void PrintTo(const HelpOrVersionCase& c, std::ostream* out) { *out << c.name; }

class HelpAndVersion : public testing::TestWithParam<HelpOrVersionCase> {};

std::vector<std::string> after(const std::vector<std::string>& first, const std::string& last) {
    std::vector<std::string> args = first;
    args.push_back(last);
    return args;
}

// The start of a help: t1xlfd's whole usage, t1xlfd-scale's first words.
std::string usageOf(const Program& program) {
    return std::string_view(program.name) == "t1xlfd" ? kUsage : "usage: t1xlfd-scale [-o FILE] ";
}

TEST_P(HelpAndVersion, AnswerOnStandardOutput) {
    const HelpOrVersionCase& c = GetParam();
    const std::string name = c.program.name;
    const Result r = runProgram(c.program.binary, c.args, font("/FamilyName (A)"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    if (c.help) {
        EXPECT_EQ(r.out.rfind("usage: " + name + " ", 0), 0u) << r.out;
        EXPECT_EQ(r.out.rfind(usageOf(c.program), 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
        EXPECT_EQ(r.out, runProgram(c.program.binary, {"--help"}, "").out);
        return;
    }
    EXPECT_EQ(r.out, name + " " + PROJECT_VERSION_TEXT + "\n");
    EXPECT_EQ(r.out, name + " " T1XLFD_VERSION "\n");
    const std::string page = testing_support::readFile(MAN_BUILD_DIR "/" + name + ".1");
    const std::string title = page.substr(0, page.find('\n'));
    EXPECT_EQ(title.rfind(".TH ", 0), 0u) << name << ".1: " << title;
    EXPECT_NE(title.find(" \"t1xlfd " PROJECT_VERSION_TEXT "\" "), std::string::npos) << name << ".1: " << title;
}

const Program& kT1xlfd = kPrograms[0];
const Program& kScale = kPrograms[1];

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, HelpAndVersion,
    testing::Values(
        HelpOrVersionCase{"T1xlfdH", kT1xlfd, {"-h"}, true}, HelpOrVersionCase{"T1xlfdHelp", kT1xlfd, {"--help"}, true},
        HelpOrVersionCase{"T1xlfdHBeforeALabel", kT1xlfd, {"-h", "a.pfb"}, true},
        HelpOrVersionCase{"T1xlfdV", kT1xlfd, {"-v"}, false},
        HelpOrVersionCase{"T1xlfdVersion", kT1xlfd, {"--version"}, false},
        HelpOrVersionCase{"ScaleH", kScale, {"-h"}, true}, HelpOrVersionCase{"ScaleHelp", kScale, {"--help"}, true},
        HelpOrVersionCase{"ScaleHAfterOptions", kScale, after(testing_support::kLatin1Only, "-h"), true},
        HelpOrVersionCase{"ScaleHelpAfterOptions", kScale, after(testing_support::kLatin1Only, "--help"), true},
        HelpOrVersionCase{"ScaleV", kScale, {"-v"}, false},
        HelpOrVersionCase{"ScaleVersion", kScale, {"--version"}, false},
        HelpOrVersionCase{"ScaleVersionAfterOptions", kScale, after(testing_support::kLatin1Only, "--version"), false}),
    [](const auto& info) { return std::string(info.param.name); });

// After "--" the next argument is the label, whatever it looks like.
TEST(CommandLine, DoubleDashEndsOptions) {
    for (const std::string label : {"-h", "--help", "--version", "--", "-x.pfb", "-"}) {
        const Result r = runProgram(T1XLFD_BIN, {"--", label, "b.pfb"}, font("/FamilyName (A)"));
        EXPECT_EQ(r.out, label + " --a-medium-r-normal" + kTail) << label;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// A first argument that starts with '-' and is no option is refused, never written into an
// index as a file name.
TEST(CommandLine, UnknownOptionIsUsageError) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-x"},
                                                 {"-"},
                                                 {"-H"},
                                                 {"-V"},
                                                 {"--help=all"},
                                                 {"--vers"},
                                                 {"---"},
                                                 {"--bogus", "a.pfb"}}) {
        const Result r = runProgram(T1XLFD_BIN, args, font("/FamilyName (A)"));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "t1xlfd: unknown option '" + args[0] + "'\n" + kTryHelp);
        EXPECT_EQ(r.status, 2);
    }
}

// A bad argument wins over a request for help: the status says the line was wrong.
TEST(CommandLine, BadUsageIsOneLineAndStatusTwo) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus", "-h"}, "unknown option '--bogus'"},
        {{"-h", "-q"}, "unknown option '-q'"},
        {{"--output"}, "option '--output' needs an argument"},
        {{"-o"}, "option '-o' needs an argument"},
        {{"-o", ""}, "option '-o' needs a file name"},
        {{"-o", "x", "a", "b"}, "option '-o' takes one DIR only"},
        {{"--check", "-o", "-"}, "option '--check' cannot check standard output"},
        {{"-j", "0"}, "option '-j' needs a number of processes from 1 to 1024, not '0'"},
        {{"-uq"}, "unknown option '-q'"},
        {{"--output=x", "--explain"}, "option '--explain' writes no index: no '-o'"},
        {{"--list-encodings", "-o", "x"}, "option '--list-encodings' writes no index: no '-o'"},
        {{"--check", "--explain"}, "option '--explain' excludes '--check'"},
        {{"--expl", "--list"}, "option '--list-encodings' excludes '--explain'"},
        {{"-u", "-c", "ISO10646-1"}, "options '-u' and '-c iso10646-1' contradict each other"},
        // -o names the index's file; a folder there (or a link to one) is a slip of the line
        {{"-o", "/tmp", "."},
         "option '-o' names a file, and '/tmp' is a folder: give the index's file (-o /tmp/fonts.scale)"},
        {{"--check", "-o", "/tmp/", "."},
         "option '-o' names a file, and '/tmp/' is a folder: give the index's file (-o /tmp/fonts.scale)"},
    };
    // One line says what is wrong, the next where to read more: the help is not repeated.
    for (const auto& [args, message] : cases) {
        const Result r = scale(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "t1xlfd-scale: " + message + "\nTry 't1xlfd-scale --help' for more information.\n") << args[0];
    }
}

}  // namespace
