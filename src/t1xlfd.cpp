// t1xlfd LABEL < FONT: prints the fonts.scale entry "LABEL XLFD" of the Type 1 font on
// standard input. Status 0 once the line is written; 1 when the header ends before
// "eexec" or the line cannot be written. Nothing goes to standard error.
#include <csignal>

#include "extract.hpp"
#include "output.hpp"

int main(int argc, char** argv) {
    // Large enough that a long header costs few reads; on the stack, so nothing is allocated.
    unsigned char buffer[64 * 1024];
    t1xlfd::ByteSource in = t1xlfd::fileSource(0, buffer, sizeof buffer);
    t1xlfd::XlfdName name;
    if (!t1xlfd::nameFont(in, name)) return 1;

    // A reader that went away is a failed write (status 1), not a death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    const char* label = argc > 1 ? argv[1] : "";
    return t1xlfd::writeEntry(1, label, name) ? 0 : 1;
}
