// t1xlfd-scale [OPTIONS] [DIR...]: writes the fonts.scale index of the Type 1 fonts in
// each DIR, listing every font under every X registry-encoding it covers.
//
// Exit status: 0 when every index was written (fonts left out are named on standard
// error), 1 when a DIR cannot be indexed or an index cannot be written, 2 for a bad command
// line, an encoding of -a or -c and a -o that names a folder among them: one line says what
// is wrong, the next points to --help. With --check nothing is written: 0 when every index
// is what would be written and every alias of the folder's fonts.alias leads to a name it
// holds, 1 when not (the difference on standard output). Output asked for on standard
// output that cannot be written there (closed at the start, a failed write) is status 1
// and one line. A reader of standard output that goes away ends the program quietly: by
// SIGPIPE, or with status 1 where SIGPIPE was ignored at the start.
#include <fcntl.h>
#include <signal.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ascii.hpp"
#include "index_check.hpp"
#include "folder_lock.hpp"
#include "encodings.hpp"
#include "explain.hpp"
#include "font_aliases.hpp"
#include "file_names.hpp"
#include "replace_file.hpp"
#include "index_folder.hpp"
#include "messages.hpp"
#include "old_index.hpp"
#include "output.hpp"
#include "path_parts.hpp"

namespace {

constexpr char kUsage[] =
    "usage: t1xlfd-scale [-o FILE] [-x SUFFIX] [-a ENC] [-c ENC,...] [-u|-U] [-j N] [--strict] [--header-names]\n"
    "                    [--check] [--keep-names-of FILE] [DIR...]\n"
    "       t1xlfd-scale --explain [-x SUFFIX] [-a ENC] [-c ENC,...] [-u|-U] [-j N] [--strict] [--header-names]\n"
    "                    [DIR...]\n"
    "       t1xlfd-scale --list-encodings [-a ENC] [-c ENC,...] [-u|-U] [DIR...]\n"
    "       t1xlfd-scale -h | --help | -v | --version\n"
    "Writes the fonts.scale index of the Type 1 fonts (.pfa, .pfb) in each DIR (default \".\")\n"
    "to DIR/fonts.scale, each font under every encoding it covers.\n"
    "  -o, --output=FILE  write the index to FILE (\"-\": standard output); one DIR only\n"
    "  -x SUFFIX          leave out files whose names end in SUFFIX\n"
    "  -a ENC             also consider the encoding ENC\n"
    "  -c ENC,...         list only these encodings (-c iso8859-1: one entry per font)\n"
    "  -u, -U             leave out, or list (the default), iso10646-1\n"
    "  -j N               read fonts in N processes (default: one per processor)\n"
    "  --strict           list a font under an 8-bit encoding only if every code shows a\n"
    "                     glyph (default: every code of a letter, digit or ASCII, in text\n"
    "                     encodings)\n"
    "  --header-names     list each font under its header name alone, not also under\n"
    "                     its name in X's usual vocabulary (medium, normal, ...) or\n"
    "                     a standard PostScript name (times, helvetica, ...)\n"
    "  --keep-names-of=FILE  keep the names FILE (a fonts.scale fragment) gives the fonts\n"
    "                     of DIR that the new index does not give them; one DIR only\n"
    "  --check            write nothing; print how each index differs from the one that\n"
    "                     would be written, and exit with 1 if any does\n"
    "  --explain          write no index; tell on standard output why each font is listed\n"
    "                     as it is\n"
    "  --list-encodings   write no index; list on standard output the encodings a run would\n"
    "                     check, and where each comes from\n"
    "  -h, --help         print this help\n"
    "  -v, --version      print the version\n"
    "A long option may be shortened to any prefix that names no other (--exp).\n";
constexpr char kVersion[] = "t1xlfd-scale " T1XLFD_VERSION "\n";
// After the line that says what is wrong with the command line, as GNU tools have it.
constexpr char kTryHelp[] = "Try 't1xlfd-scale --help' for more information.\n";

enum class Command { Index, Help, Version, BadUsage };

// Long options without a letter of their own.
constexpr int kCheckOption = 0x100;
constexpr int kExplainOption = 0x101;
constexpr int kListEncodingsOption = 0x102;
constexpr int kStrictOption = 0x103;
constexpr int kKeepNamesOption = 0x104;
constexpr int kHeaderNamesOption = 0x105;

// What a run does with each DIR.
enum class Job { Index, Check, Explain, ListEncodings };

struct Options {
    Command command = Command::Index;
    Job job = Job::Index;
    std::vector<std::string> dirs;
    std::string output;  // empty: DIR/fonts.scale
    t1xlfd::IndexOptions index;
};

constexpr option kLongOptions[] = {
    {"check", no_argument, nullptr, kCheckOption},
    {"explain", no_argument, nullptr, kExplainOption},
    {"list-encodings", no_argument, nullptr, kListEncodingsOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'v'},
    {"output", required_argument, nullptr, 'o'},
    {"strict", no_argument, nullptr, kStrictOption},
    {"keep-names-of", required_argument, nullptr, kKeepNamesOption},
    {"header-names", no_argument, nullptr, kHeaderNamesOption},
    {nullptr, 0, nullptr, 0},
};

// The option a message names: "-o" for a letter, also within a cluster such as "-uo";
// the word as given, up to its '=', for a long option.
std::string optionWord(const char* arg, int letter) {
    const std::string_view word = arg;
    if (!word.starts_with("--")) return std::string{'-', static_cast<char>(letter)};
    return std::string(word.substr(0, word.find('=')));
}

// Why getopt_long refused an option: unknown, or a prefix of several long options.
std::string unknownOptionText(const char* arg, int letter) {
    const std::string word = optionWord(arg, letter);
    std::string matches;
    int count = 0;
    for (const option& known : kLongOptions) {
        if (known.name == nullptr || word.size() < 3 || !std::string_view(known.name).starts_with(word.substr(2)))
            continue;
        matches += (count++ > 0 ? ", --" : "--") + std::string(known.name);
    }
    if (count > 1) return "option '" + word + "' is ambiguous: " + matches;
    return "unknown option '" + word + "'";
}

const char* jobOption(Job job) {
    switch (job) {
        case Job::Check:
            return "--check";
        case Job::Explain:
            return "--explain";
        case Job::ListEncodings:
            return "--list-encodings";
        case Job::Index:
            break;
    }
    return "";
}

// The first mistake of the command line is the one told.
void badUsage(Options& options, const std::string& why) {
    if (options.command != Command::BadUsage) t1xlfd::complain(why);
    options.command = Command::BadUsage;
}

// --check, --explain and --list-encodings each name the job; two of them exclude each other.
void setJob(Options& options, Job job, const char* option) {
    if (options.job != Job::Index && options.job != job) {
        badUsage(options, std::string("option '") + option + "' excludes '" + jobOption(options.job) + "'");
    }
    options.job = job;
}

void addList(std::vector<std::string>& list, const std::string& text) {
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) list.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

// Whether path is a folder (a link to one too): never what -o can write.
bool namesFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && path != "-" && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Options parseOptions(int argc, char** argv) {
    Options options;
    Command asked = Command::Index;
    opterr = 0;  // the messages below name the argument
    for (int c; (c = getopt_long(argc, argv, ":ho:x:a:c:uUj:v", kLongOptions, nullptr)) != -1;) {
        switch (c) {
            case kCheckOption:
                setJob(options, Job::Check, "--check");
                break;
            case 'h':
                asked = Command::Help;
                break;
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
                setJob(options, Job::Explain, "--explain");
                break;
            case kListEncodingsOption:
                setJob(options, Job::ListEncodings, "--list-encodings");
                break;
            case kKeepNamesOption:
                if (*optarg == '\0') badUsage(options, "option '--keep-names-of' needs a file name");
                options.index.keepNamesOf.emplace_back(optarg);
                break;
            case kStrictOption:
                options.index.encodings.rule = t1xlfd::CoverageRule::EveryCode;
                break;
            case kHeaderNamesOption:
                options.index.headerNamesOnly = true;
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
                badUsage(options, "option '" + optionWord(argv[optind - 1], optopt) + "' needs an argument");
                break;
            default:
                badUsage(options, unknownOptionText(argv[optind - 1], optopt));
                break;
        }
    }
    for (; optind < argc; ++optind) options.dirs.emplace_back(argv[optind]);
    if (options.dirs.empty()) options.dirs.emplace_back(".");
    if (!options.output.empty() && options.dirs.size() > 1) badUsage(options, "option '-o' takes one DIR only");
    if (!options.index.keepNamesOf.empty() && options.dirs.size() > 1)
        badUsage(options, "option '--keep-names-of' takes one DIR only");
    if (namesFolder(options.output)) {
        badUsage(options, "option '-o' names a file, and '" + options.output +
                              "' is a folder: give the index's file (-o " +
                              t1xlfd::joinPath(options.output, "fonts.scale") + ")");
    }
    if (options.job == Job::Check && options.output == "-")
        badUsage(options, "option '--check' cannot check standard output");
    if ((options.job == Job::Explain || options.job == Job::ListEncodings) && !options.output.empty())
        badUsage(options, std::string("option '") + jobOption(options.job) + "' writes no index: no '-o'");
    const std::vector<std::string>& only = options.index.encodings.only;
    if (!options.index.encodings.unicode && std::any_of(only.begin(), only.end(), [](const std::string& name) {
            return t1xlfd::equalsIgnoringCase(name, "iso10646-1");  // as every lookup of a name
        })) {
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
    // EBADF: standard output was closed when the program started (settleSurroundings).
    t1xlfd::complain("-", error == EBADF ? "cannot write: standard output is closed"
                                         : t1xlfd::describe(t1xlfd::failure("cannot write", error)));
    return 1;
}

// Text asked for on standard output: 0, or the status of a failed write.
int writeOut(const char* text, std::size_t size) { return t1xlfd::writeAll(1, text, size) ? 0 : failedOutput(errno); }

// The index the run replaces: the file of -o, else the folder's own (which -o - shows
// the new one of).
std::string targetOf(const Options& options, const std::string& dir) {
    return options.output.empty() || options.output == "-" ? t1xlfd::joinPath(dir, "fonts.scale") : options.output;
}

int writeIndex(const Options& options, const std::string& dir, t1xlfd::FolderIndex& index) {
    if (options.output == "-") return t1xlfd::writeIndexTo(1, index) ? 0 : failedOutput(errno);
    const std::string target = targetOf(options, dir);
    const t1xlfd::TargetKind kind =
        options.output.empty() ? t1xlfd::TargetKind::FolderIndex : t1xlfd::TargetKind::OutputFile;
    if (const t1xlfd::Problem problem = t1xlfd::replaceFileAtomically(
            target, [&index](int fd) { return t1xlfd::writeIndexTo(fd, index); }, kind, &index.phases)) {
        t1xlfd::complain(target, t1xlfd::describe(problem));
        return 1;
    }
    return 0;
}

// The folder's fonts.alias against the index that would be written: each alias whose target
// it does not hold, after "--- DIR/fonts.alias".
int checkAliases(const std::string& dir, const t1xlfd::FolderIndex& index) {
    const std::string path = t1xlfd::joinPath(dir, "fonts.alias");
    const t1xlfd::CheckOutcome outcome = t1xlfd::checkFontAliases(
        path, [&index](const t1xlfd::LineVisitor& line) { return t1xlfd::forEachIndexLine(index, line); },
        "--- " + t1xlfd::escapeControlBytes(path) + "\n",
        [](std::string_view text) { return t1xlfd::writeAll(1, text.data(), text.size()); });
    if (outcome.sinkFailed) return failedOutput(outcome.sinkError);
    if (outcome.unreadable) {
        t1xlfd::complain(path, t1xlfd::describe(outcome.unreadable));
        return 1;
    }
    return outcome.differs ? 1 : 0;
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
    const int aliases = checkAliases(dir, index);
    return aliases != 0 ? aliases : outcome.differs ? 1 : 0;
}

constexpr int kBadUsage = 2;

// An encoding of -a or -c that cannot be listed: the names it may have meant, and where to
// see them all.
int badEncoding(const t1xlfd::UnknownEncoding& unknown) {
    std::string text = t1xlfd::describeUnknownEncoding(unknown);
    if (!unknown.nearest.empty()) text += "; did you mean " + t1xlfd::alternatives(unknown.nearest) + "?";
    t1xlfd::complain(text + " (t1xlfd-scale --list-encodings lists the encodings a run checks)");
    return kBadUsage;
}

// The options of a folder's run, with the index it replaces (whose entries for fonts of
// other formats are kept).
t1xlfd::IndexOptions withOldIndex(const Options& options, const std::string& dir) {
    t1xlfd::IndexOptions indexOptions = options.index;
    indexOptions.oldIndex = targetOf(options, dir);
    return indexOptions;
}

// Whether the run replaces a file: not where it writes to standard output, or into the
// character device or FIFO that -o names (-o /dev/stdout, -o /dev/null) as it stands.
bool replacesAFile(const Options& options, const std::string& target) {
    if (options.output == "-") return false;
    struct stat info {};
    return options.output.empty() || ::stat(target.c_str(), &info) != 0 ||
           !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode));
}

int indexOneFolder(const Options& options, const std::string& dir) {
    // A run that replaces an index holds its folder from before the old index is read until
    // the new one is in place: two runs on one folder do not lose what the other kept.
    t1xlfd::FolderLock lock;
    if (const std::string target = targetOf(options, dir);
        options.job == Job::Index && replacesAFile(options, target)) {
        if (const t1xlfd::Problem problem = lock.lock(t1xlfd::folderOfPath(target))) {
            t1xlfd::complain(dir, t1xlfd::describe(problem));
            return 1;
        }
    }
    t1xlfd::FolderIndex index = t1xlfd::indexFolder(dir, withOldIndex(options, dir));
    if (index.unknownEncoding) {
        return badEncoding(index.unknownEncoding);
    }
    // One write for all of them: a folder of many fonts can have hundreds.
    std::string lines;
    for (const t1xlfd::Message& message : index.messages) lines += t1xlfd::messageLine(message.path, message.text);
    if (index.unreadable) lines += t1xlfd::messageLine(index.unreadablePath, t1xlfd::describe(index.unreadable));
    t1xlfd::writeAll(2, lines.data(), lines.size());  // messages that cannot be written change nothing
    if (index.unreadable) return 1;
    const int status = options.job == Job::Check ? checkIndex(options, dir, index) : writeIndex(options, dir, index);
    index.phases.note(options.job == Job::Check ? "the index compared" : "the index out");
    index.phases.print(dir);
    return status;
}

// --explain and --list-encodings: the folder's explanation on standard output, nothing
// written to the folder.
int explainOneFolder(const t1xlfd::FolderExplanation& explanation) {
    if (explanation.unknownEncoding) {
        return badEncoding(explanation.unknownEncoding);
    }
    if (explanation.unreadable) {
        t1xlfd::complain(explanation.unreadablePath, t1xlfd::describe(explanation.unreadable));
        return 1;
    }
    return explanation.writeError != 0 ? failedOutput(explanation.writeError) : 0;
}

int doJob(const Options& options, const std::string& dir) {
    switch (options.job) {
        case Job::Explain:
            return explainOneFolder(t1xlfd::explainFolder(dir, withOldIndex(options, dir), 1));
        case Job::ListEncodings:
            return explainOneFolder(t1xlfd::explainEncodings(dir, withOldIndex(options, dir), 1));
        case Job::Index:
        case Job::Check:
            break;
    }
    return indexOneFolder(options, dir);
}

// One folder, whatever goes wrong inside: a folder that fails is named, and the others
// are done all the same.
template <class Work>
int doSafely(const std::string& dir, Work work) {
    try {
        return work();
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
// reported (a closed standard error must not stop the index). A closed standard output
// takes /dev/null open for reading only: what is asked for there then fails to be written,
// with EBADF, and is reported, rather than lost without a word. Whether SIGPIPE would have
// ended the program, as it is given: see endForReaderGone.
bool settleSurroundings() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", fd == 1 ? O_RDONLY : O_RDWR) != fd) ::_exit(1);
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
    t1xlfd::complainOutOfMemory("");  // allocates nothing, and only writes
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
            return writeOut(kUsage, sizeof kUsage - 1);
        case Command::Version:
            return writeOut(kVersion, sizeof kVersion - 1);
        case Command::BadUsage:
            t1xlfd::writeAll(2, kTryHelp, sizeof kTryHelp - 1);
            return kBadUsage;
        case Command::Index:
            break;
    }
    // Once for the run, not once a folder: the variable is the same for every one.
    if (const std::optional<t1xlfd::LoadNote> note = t1xlfd::encodingsVariableNote()) {
        if (note->path.empty())
            t1xlfd::complain(note->text);
        else
            t1xlfd::complain(note->path, note->text);
    }
    int status = 0;
    for (const std::string& dir : options.dirs) {
        const int folderStatus = doSafely(dir, [&] { return doJob(options, dir); });
        if (folderStatus == kReaderGone) return folderStatus;
        if (folderStatus == kBadUsage) {  // an encoding of -a or -c: the line is wrong after all
            t1xlfd::writeAll(2, kTryHelp, sizeof kTryHelp - 1);
            return kBadUsage;
        }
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
