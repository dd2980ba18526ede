// t1xlfd-scale [OPTIONS] [DIR...]: writes the fonts.scale index of the Type 1 fonts in
// each DIR, listing every font under every X registry-encoding it covers.
//
// Exit status: 0 when every index was written (fonts left out are named on standard
// error), 1 when a DIR cannot be indexed or an index cannot be written, 2 for a bad command
// line, an encoding of -a or -c among them. With --check nothing is written: 0 when every
// index is what would be written, 1 when one is not (its difference on standard output).
// A reader of standard output that goes away ends the program quietly: by SIGPIPE, or with
// status 1 where SIGPIPE was ignored at the start.
#include <fcntl.h>
#include <signal.h>
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "index/check.hpp"
#include "index/explain.hpp"
#include "index/file_names.hpp"
#include "index/index_file.hpp"
#include "index/index_folder.hpp"
#include "index/messages.hpp"
#include "index/old_index.hpp"
#include "output.hpp"

namespace {

constexpr char kUsage[] =
    "usage: t1xlfd-scale [-o FILE] [-x SUFFIX] [-a ENC] [-c ENC,...] [-u|-U] [-j N] [--strict] [--check|--explain]\n"
    "                    [DIR...]\n"
    "Writes the fonts.scale index of the Type 1 fonts (.pfa, .pfb) in each DIR (default \".\")\n"
    "to DIR/fonts.scale, each font under every encoding it covers.\n"
    "  -o FILE     write the index to FILE (\"-\": standard output); one DIR only\n"
    "  -x SUFFIX   leave out files whose names end in SUFFIX\n"
    "  -a ENC      also consider the encoding ENC\n"
    "  -c ENC,...  list only these encodings (-c iso8859-1: one entry per font)\n"
    "  -u, -U      leave out, or list (the default), iso10646-1\n"
    "  -j N        read fonts in N processes (default: one per processor)\n"
    "  --strict    list a font under an 8-bit encoding only if every code shows a glyph\n"
    "              (default: every code of a letter, digit or ASCII, in text encodings)\n"
    "  --check     write nothing; print how each index differs from the one that would be\n"
    "              written, and exit with 1 if any does\n"
    "  --explain   write no index; tell on standard output why each font is listed as it is\n";
constexpr char kVersion[] = "t1xlfd-scale " T1XLFD_VERSION "\n";

enum class Command { Index, Help, Version, BadUsage };

// Long options without a letter of their own.
constexpr int kCheckOption = 0x100;
constexpr int kExplainOption = 0x101;
constexpr int kStrictOption = 0x102;

struct Options {
    Command command = Command::Index;
    bool check = false;    // compare each index with the new one, write nothing
    bool explain = false;  // tell why each font is listed as it is, write nothing
    std::vector<std::string> dirs;
    std::string output;  // empty: DIR/fonts.scale
    t1xlfd::IndexOptions index;
};

void badUsage(Options& options, const std::string& why) {
    if (options.command != Command::BadUsage) t1xlfd::complain(why);
    options.command = Command::BadUsage;
}

void addList(std::vector<std::string>& list, const std::string& text) {
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) list.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

Options parseOptions(int argc, char** argv) {
    static const option kLongOptions[] = {
        {"check", no_argument, nullptr, kCheckOption}, {"explain", no_argument, nullptr, kExplainOption},
        {"help", no_argument, nullptr, 'h'},           {"version", no_argument, nullptr, 'V'},
        {"output", required_argument, nullptr, 'o'},   {"strict", no_argument, nullptr, kStrictOption},
        {nullptr, 0, nullptr, 0},
    };
    Options options;
    Command asked = Command::Index;
    opterr = 0;  // the messages below name the argument
    for (int c; (c = getopt_long(argc, argv, ":ho:x:a:c:uUj:v", kLongOptions, nullptr)) != -1;) {
        switch (c) {
            case kCheckOption:
                options.check = true;
                break;
            case 'h':
                asked = Command::Help;
                break;
            case 'V':
            case 'v':
                asked = Command::Version;
                break;
            case 'o':
                options.output = optarg;
                if (options.output.empty()) badUsage(options, "option '-o' needs a file name");
                break;
            case 'x':
                if (*optarg == '\0') badUsage(options, "option '-x' needs a suffix");
                options.index.excludedSuffixes.emplace_back(optarg);
                break;
            case 'a':
                addList(options.index.encodings.added, optarg);
                break;
            case 'c':
                addList(options.index.encodings.only, optarg);
                if (options.index.encodings.only.empty()) badUsage(options, "option '-c' needs an encoding");
                break;
            case 'u':
                options.index.encodings.unicode = false;
                break;
            case 'U':
                options.index.encodings.unicode = true;
                break;
            case kExplainOption:
                options.explain = true;
                break;
            case kStrictOption:
                options.index.encodings.rule = t1xlfd::font::CoverageRule::EveryCode;
                break;
            case 'j': {
                char* end = nullptr;
                const long readers = std::strtol(optarg, &end, 10);
                if (*optarg == '\0' || *end != '\0' || readers < 1 || readers > 1024) {
                    badUsage(options, std::string("option '-j' needs a number of processes from 1 to 1024, not '") +
                                          optarg + "'");
                }
                options.index.readers = static_cast<unsigned>(readers);
                break;
            }
            case ':':
                badUsage(options, std::string("option '") + argv[optind - 1] + "' needs an argument");
                break;
            default:
                badUsage(options, std::string("unknown option '") + argv[optind - 1] + "'");
                break;
        }
    }
    for (; optind < argc; ++optind) options.dirs.emplace_back(argv[optind]);
    if (options.dirs.empty()) options.dirs.emplace_back(".");
    if (!options.output.empty() && options.dirs.size() > 1) badUsage(options, "option '-o' takes one DIR only");
    if (options.check && options.output == "-") badUsage(options, "option '--check' cannot check standard output");
    if (options.explain && !options.output.empty()) badUsage(options, "option '--explain' writes no index: no '-o'");
    if (options.check && options.explain) badUsage(options, "options '--check' and '--explain' exclude each other");
    const std::vector<std::string>& only = options.index.encodings.only;
    if (!options.index.encodings.unicode &&
        std::any_of(only.begin(), only.end(), [](const std::string& name) { return name == "iso10646-1"; })) {
        badUsage(options, "options '-u' and '-c iso10646-1' contradict each other");
    }
    if (options.command != Command::BadUsage) options.command = asked;
    return options;
}

// A write to standard output failed because its reader went away (`| head`): the program
// ends quietly, as the tools of a pipeline do.
constexpr int kReaderGone = -1;

// The status of a failed write to standard output; the failure is named unless the reader
// went away.
int failedOutput(int error) {
    if (error == EPIPE) return kReaderGone;
    t1xlfd::complain("-", t1xlfd::describe(t1xlfd::failure("cannot write", error)));
    return 1;
}

// The index the run replaces: the file of -o, else the folder's own (which -o - shows
// the new one of).
std::string targetOf(const Options& options, const std::string& dir) {
    return options.output.empty() || options.output == "-" ? t1xlfd::joinPath(dir, "fonts.scale") : options.output;
}

int writeIndex(const Options& options, const std::string& dir, const t1xlfd::FolderIndex& index) {
    if (options.output == "-") return t1xlfd::writeIndexTo(1, index) ? 0 : failedOutput(errno);
    const std::string target = targetOf(options, dir);
    const t1xlfd::TargetKind kind =
        options.output.empty() ? t1xlfd::TargetKind::FolderIndex : t1xlfd::TargetKind::OutputFile;
    if (const t1xlfd::Problem problem = t1xlfd::replaceFileAtomically(
            target, [&index](int fd) { return t1xlfd::writeIndexTo(fd, index); }, kind)) {
        t1xlfd::complain(target, t1xlfd::describe(problem));
        return 1;
    }
    return 0;
}

// The index a run would write is compared with the one in place; each that differs is
// introduced by "--- PATH", so that the lines of several folders stay apart.
int checkIndex(const Options& options, const std::string& dir, const t1xlfd::FolderIndex& index) {
    const std::string target = targetOf(options, dir);
    t1xlfd::OldIndex old;
    if (const t1xlfd::Problem problem = old.open(target)) {
        t1xlfd::complain(target, t1xlfd::describe(problem));
        return 1;
    }
    const std::string header = "--- " + t1xlfd::escapeControlBytes(target) + "\n";
    const t1xlfd::CheckOutcome outcome = t1xlfd::writeDifference(
        old, old.size(), [&index](const t1xlfd::LineVisitor& line) { return t1xlfd::forEachIndexLine(index, line); },
        t1xlfd::indexSize(index), header,
        [](std::string_view text) { return t1xlfd::writeAll(1, text.data(), text.size()); });
    if (outcome.sinkFailed) return failedOutput(outcome.sinkError);
    if (outcome.unreadable) {
        t1xlfd::complain(target, t1xlfd::describe(outcome.unreadable));
        return 1;
    }
    return outcome.differs ? 1 : 0;
}

constexpr int kBadUsage = 2;

int indexOneFolder(const Options& options, const std::string& dir) {
    t1xlfd::IndexOptions indexOptions = options.index;
    indexOptions.oldIndex = targetOf(options, dir);
    const t1xlfd::FolderIndex index = t1xlfd::indexFolder(dir, indexOptions);
    if (index.unknownEncoding) {
        t1xlfd::complain(t1xlfd::describeUnknownEncoding(index.unknownEncodingName, index.unknownEncoding,
                                                         index.unknownEncodingWhy));
        return kBadUsage;
    }
    // One write for all of them: a folder of many fonts can have hundreds.
    std::string lines;
    for (const t1xlfd::Message& message : index.messages) lines += t1xlfd::messageLine(message.path, message.text);
    if (index.unreadable) lines += t1xlfd::messageLine(index.unreadablePath, t1xlfd::describe(index.unreadable));
    t1xlfd::writeAll(2, lines.data(), lines.size());  // messages that cannot be written change nothing
    if (index.unreadable) return 1;
    return options.check ? checkIndex(options, dir, index) : writeIndex(options, dir, index);
}

// --explain: the folder's explanation on standard output, nothing written to the folder.
int explainOneFolder(const Options& options, const std::string& dir) {
    t1xlfd::IndexOptions indexOptions = options.index;
    indexOptions.oldIndex = targetOf(options, dir);
    const t1xlfd::FolderExplanation explanation = t1xlfd::explainFolder(dir, indexOptions, 1);
    if (explanation.unknownEncoding) {
        t1xlfd::complain(t1xlfd::describeUnknownEncoding(explanation.unknownEncodingName, explanation.unknownEncoding,
                                                         explanation.unknownEncodingWhy));
        return kBadUsage;
    }
    if (explanation.unreadable) {
        t1xlfd::complain(explanation.unreadablePath, t1xlfd::describe(explanation.unreadable));
        return 1;
    }
    return explanation.writeError != 0 ? failedOutput(explanation.writeError) : 0;
}

// One folder, whatever goes wrong inside: a folder that fails is named, and the others
// are done all the same.
template <class Job>
int doSafely(const std::string& dir, Job job) {
    try {
        return job();
    } catch (const std::bad_alloc&) {
        t1xlfd::complainOutOfMemory(dir);
    } catch (const std::exception& error) {
        t1xlfd::complain(dir, error.what());
    }
    return 1;
}

// What the process needs of its surroundings before anything else: descriptors 0, 1 and 2
// open (else the first file opened would take the place of standard error, and messages
// would land in it), and no death by SIGPIPE or SIGXFSZ, whose writes fail instead and are
// reported (a closed standard error must not stop the index). Whether SIGPIPE would have
// ended the program, as it is given: see endForReaderGone.
bool settleSurroundings() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", O_RDWR) != fd) ::_exit(1);
    }
    struct sigaction ignore {
    }, given{};
    ignore.sa_handler = SIG_IGN;
    const bool pipeEnds = ::sigaction(SIGPIPE, &ignore, &given) == 0 && given.sa_handler == SIG_DFL;
    std::signal(SIGXFSZ, SIG_IGN);
    return pipeEnds;
}

// Standard output's reader went away: the program ends as a tool of a pipeline does, by
// SIGPIPE where that would have ended it, else with status 1; no message either way.
int endForReaderGone(bool pipeEnds) {
    if (pipeEnds) {
        std::signal(SIGPIPE, SIG_DFL);
        ::raise(SIGPIPE);
    }
    return 1;
}

// The deepest the program goes on its stack is the whole-font reader's state, some 200 KiB.
// The stack is grown to more than that once, at the start: then a small address-space limit
// shows there, where it can be told, and not as a crash in the middle of a font (workers
// inherit the grown stack).
constexpr std::size_t kStackNeeded = 384 << 10;

// One byte at the far end is enough: the kernel grows the stack's mapping to cover it,
// which counts against the limits, and maps in only that page.
[[gnu::noinline]] void growStack() {
    volatile char depth[kStackNeeded];
    depth[0] = 0;
    static_cast<void>(depth[0]);
}

void stackCouldNotGrow(int) {
    constexpr char kLine[] = "t1xlfd-scale: out of memory\n";
    [[maybe_unused]] const ssize_t n = ::write(2, kLine, sizeof kLine - 1);
    ::_exit(1);
}

void settleStack() {
    alignas(16) char handlerStack[16 << 10];  // in use only while the stack grows
    stack_t alternate{};
    alternate.ss_sp = handlerStack;
    alternate.ss_size = sizeof handlerStack;
    struct sigaction onFault {
    }, before{};
    onFault.sa_handler = stackCouldNotGrow;
    onFault.sa_flags = SA_ONSTACK;
    stack_t previous{};
    const bool handled = ::sigaltstack(&alternate, &previous) == 0 && ::sigaction(SIGSEGV, &onFault, &before) == 0;
    growStack();
    if (!handled) return;
    ::sigaction(SIGSEGV, &before, nullptr);
    alternate.ss_flags = SS_DISABLE;
    ::sigaltstack(&alternate, nullptr);
}

int run(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    switch (options.command) {
        case Command::Help:
            return t1xlfd::writeAll(1, kUsage, sizeof kUsage - 1) ? 0 : 1;
        case Command::Version:
            return t1xlfd::writeAll(1, kVersion, sizeof kVersion - 1) ? 0 : 1;
        case Command::BadUsage:
            t1xlfd::writeAll(2, kUsage, sizeof kUsage - 1);
            return kBadUsage;
        case Command::Index:
            break;
    }
    int status = 0;
    for (const std::string& dir : options.dirs) {
        const int folderStatus = doSafely(
            dir, [&] { return options.explain ? explainOneFolder(options, dir) : indexOneFolder(options, dir); });
        if (folderStatus == kBadUsage || folderStatus == kReaderGone) return folderStatus;
        status = std::max(status, folderStatus);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const bool pipeEnds = settleSurroundings();
    settleStack();
    try {
        const int status = run(argc, argv);
        return status == kReaderGone ? endForReaderGone(pipeEnds) : status;
    } catch (const std::bad_alloc&) {
        t1xlfd::complainOutOfMemory("");
    }
    return 1;
}
