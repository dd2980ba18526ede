// t1xlfd [--] LABEL < FONT: prints the fonts.scale entry "LABEL XLFD" of the Type 1 font on
// standard input. Status 0 once the line is written; 1 when the header ends before
// "eexec" or the line cannot be written; 2 without a LABEL or with an unknown option, one
// line saying so and one pointing to --help on standard error. "-h" and "--help" print the
// usage, "-v" and "--version" the version, both on standard output with status 0.
//
// Only the first argument may be an option. Any other first argument that starts with '-'
// (a lone "-" too) is refused rather than taken as the label, so that a mistyped option
// never becomes a file name in an index; "--" ends the options, so "t1xlfd -- -h" labels a
// file named "-h". Arguments after the label are ignored. When standard input is a
// terminal (the '<' forgotten), one line on standard error says what is read from it.
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string_view>

#include "naming.hpp"
#include "output.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: t1xlfd [--] LABEL < FONT\n"
    "       t1xlfd -h | --help | -v | --version\n";
constexpr std::string_view kHelp =
    "Prints the fonts.scale entry \"LABEL XLFD-NAME\" of the Type 1 font on standard input.\n"
    "  -h, --help     print this help\n"
    "  -v, --version  print the version\n"
    "  --             end of options: the next argument is the LABEL, even one that starts\n"
    "                 with '-'\n";
constexpr std::string_view kVersion = "t1xlfd " T1XLFD_VERSION "\n";
// After the line that says what is wrong with the command line, as GNU tools have it.
constexpr std::string_view kTryHelp = "Try 't1xlfd --help' for more information.\n";
constexpr std::string_view kReadingTerminal =
    "t1xlfd: reading the font from the terminal (end it with Ctrl-D); usage: t1xlfd LABEL < FONT\n";

enum class Action { Name, Help, Version, EndOfOptions };

struct Option {
    std::string_view word;
    Action action;
};

constexpr Option kOptions[] = {
    {"-h", Action::Help},           {"--help", Action::Help},     {"-v", Action::Version},
    {"--version", Action::Version}, {"--", Action::EndOfOptions},
};

// What the command line asks for, and the label when it asks for a name (nullptr when an
// option is unknown, "" when the label is missing).
struct Command {
    Action action;
    const char* label;
};

Command readCommandLine(int argc, char** argv) {
    if (argc < 2) return {Action::Name, ""};
    const std::string_view first = argv[1];
    for (const Option& option : kOptions) {
        if (first != option.word) continue;
        if (option.action != Action::EndOfOptions) return {option.action, nullptr};
        return {Action::Name, argc > 2 ? argv[2] : ""};
    }
    if (first.starts_with('-')) return {Action::Name, nullptr};
    return {Action::Name, argv[1]};
}

bool write(int fd, std::string_view text) { return t1xlfd::writeAll(fd, text.data(), text.size()); }

int usageError(const char* unknownOption) {
    if (unknownOption != nullptr) {
        write(2, "t1xlfd: unknown option '");
        write(2, unknownOption);
        write(2, "'\n");
    } else {
        write(2, "t1xlfd: missing LABEL, the file name the entry starts with\n");
    }
    write(2, kTryHelp);
    return 2;
}

int printName(const char* label) {
    t1xlfd::XlfdName name;
    int readError = 0;
    if (::isatty(0)) write(2, kReadingTerminal);  // a message that cannot be written changes nothing
    if (!t1xlfd::nameFontOnDescriptor(0, name, readError)) return 1;

    // A reader that went away is a failed write (status 1), not a death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    return t1xlfd::writeEntry(1, label, name) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const Command command = readCommandLine(argc, argv);
    switch (command.action) {
        case Action::Help:
            return write(1, kUsage) && write(1, kHelp) ? 0 : 1;
        case Action::Version:
            return write(1, kVersion) ? 0 : 1;
        case Action::Name:
        case Action::EndOfOptions:
            break;
    }
    if (command.label == nullptr) return usageError(argv[1]);
    if (*command.label == '\0') return usageError(nullptr);
    return printName(command.label);
}
