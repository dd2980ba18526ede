// t1xlfd LABEL < FONT: prints the fonts.scale entry "LABEL XLFD" of the Type 1 font on
// standard input. Status 0 once the line is written; 1 when the header ends before
// "eexec" or the line cannot be written; 2, with a usage line on standard error, without
// a LABEL. "t1xlfd --version" prints the version.
#include <csignal>
#include <cstring>

#include "naming.hpp"
#include "output.hpp"

namespace {

constexpr char kUsage[] = "usage: t1xlfd LABEL < FONT\n";
constexpr char kVersion[] = "t1xlfd " T1XLFD_VERSION "\n";

}  // namespace

int main(int argc, char** argv) {
    const char* label = argc > 1 ? argv[1] : "";
    if (std::strcmp(label, "--version") == 0) return t1xlfd::writeAll(1, kVersion, sizeof kVersion - 1) ? 0 : 1;
    if (*label == '\0') {
        t1xlfd::writeAll(2, kUsage, sizeof kUsage - 1);
        return 2;
    }
    t1xlfd::XlfdName name;
    int readError = 0;
    if (!t1xlfd::nameFontOnDescriptor(0, name, readError)) return 1;

    // A reader that went away is a failed write (status 1), not a death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    return t1xlfd::writeEntry(1, label, name) ? 0 : 1;
}
