// t1xlfd-scale [-o FILE] [DIR]: writes the fonts.scale index of the Type 1 fonts in DIR.
//
// Exit status: 0 when the index was written (fonts left out are named on standard error),
// 1 when DIR cannot be read or the index cannot be written, 2 for a bad command line.
#include <getopt.h>

#include <csignal>
#include <cstring>
#include <string>

#include "folder.hpp"
#include "messages.hpp"
#include "output.hpp"

namespace {

constexpr char kUsage[] =
    "usage: t1xlfd-scale [-o FILE] [DIR]\n"
    "Writes the fonts.scale index of the Type 1 fonts (.pfa, .pfb) in DIR (default \".\")\n"
    "to DIR/fonts.scale, or to FILE (\"-\" for standard output).\n";
constexpr char kVersion[] = "t1xlfd-scale " T1XLFD_VERSION "\n";

enum class Command { Index, Help, Version, BadUsage };

struct Options {
    Command command = Command::Index;
    std::string dir = ".";
    std::string output;   // empty: DIR/fonts.scale
};

void badUsage(Options& options, const std::string& why) {
    if (options.command != Command::BadUsage) t1xlfd::complain(why);
    options.command = Command::BadUsage;
}

Options parseOptions(int argc, char** argv) {
    static const option kLongOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {"output", required_argument, nullptr, 'o'},
        {nullptr, 0, nullptr, 0},
    };
    Options options;
    Command asked = Command::Index;
    opterr = 0;   // the messages below name the argument
    for (int c; (c = getopt_long(argc, argv, ":ho:", kLongOptions, nullptr)) != -1;) {
        switch (c) {
            case 'h': asked = Command::Help; break;
            case 'V': asked = Command::Version; break;
            case 'o':
                options.output = optarg;
                if (options.output.empty()) badUsage(options, "option '-o' needs a file name");
                break;
            case ':': badUsage(options, std::string("option '") + argv[optind - 1] + "' needs an argument"); break;
            default: badUsage(options, std::string("unknown option '") + argv[optind - 1] + "'"); break;
        }
    }
    if (optind < argc) options.dir = argv[optind++];
    if (optind < argc) badUsage(options, std::string("unexpected argument '") + argv[optind] + "'");
    if (options.command != Command::BadUsage) options.command = asked;
    return options;
}

std::string joinPath(const std::string& dir, const std::string& name) {
    return (!dir.empty() && dir.back() == '/') ? dir + name : dir + "/" + name;
}

int writeIndex(const Options& options, const std::string& text) {
    if (options.output == "-") {
        // A reader that went away is a failed write (status 1), not a death by signal.
        std::signal(SIGPIPE, SIG_IGN);
        if (!t1xlfd::writeAll(1, text.data(), text.size())) {
            t1xlfd::complain("-", t1xlfd::describe(t1xlfd::failure("cannot write", errno)));
            return 1;
        }
        return 0;
    }
    const std::string target = options.output.empty() ? joinPath(options.dir, "fonts.scale") : options.output;
    if (const t1xlfd::Problem problem = t1xlfd::replaceFileAtomically(target, text)) {
        t1xlfd::complain(target, t1xlfd::describe(problem));
        return 1;
    }
    return 0;
}

int indexFolder(const Options& options) {
    const t1xlfd::FolderIndex index = t1xlfd::indexFolder(options.dir);
    if (index.unreadable) {
        t1xlfd::complain(options.dir, t1xlfd::describe(index.unreadable));
        return 1;
    }
    for (const t1xlfd::Message& message : index.messages) t1xlfd::complain(message.path, message.text);
    return writeIndex(options, t1xlfd::formatIndex(index.entries));
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    switch (options.command) {
        case Command::Help:
            return t1xlfd::writeAll(1, kUsage, sizeof kUsage - 1) ? 0 : 1;
        case Command::Version:
            return t1xlfd::writeAll(1, kVersion, sizeof kVersion - 1) ? 0 : 1;
        case Command::BadUsage:
            t1xlfd::writeAll(2, kUsage, sizeof kUsage - 1);
            return 2;
        case Command::Index:
            break;
    }
    return indexFolder(options);
}
