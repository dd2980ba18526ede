// libFuzzer target: names arbitrary bytes the way both tools do and checks what must
// always hold for a fonts.scale line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

#include "naming.hpp"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

bool isFieldChar(char c) {
    return c == ' ' || c == '(' || c == ')' || c == '/' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z');
}

// XLFD: -FOUNDRY-FAMILY-WEIGHT-SLANT-SETWIDTH-ADDSTYLE-PIXEL-POINT-RESX-RESY-SPACING-
// AVERAGEWIDTH-REGISTRY-ENCODING, so fields 1..5 and 11 come from the font.
void checkName(std::string_view xlfd) {
    require(!xlfd.empty() && xlfd[0] == '-', "name starts with '-'");
    std::string_view fields[15];
    int count = 0;
    std::size_t start = 1;
    for (std::size_t i = 1; i <= xlfd.size(); ++i) {
        if (i == xlfd.size() || xlfd[i] == '-') {
            require(count < 14, "at most 14 fields");
            fields[count++] = xlfd.substr(start, i - start);
            start = i + 1;
        }
    }
    require(count == 14, "exactly 14 '-' separators");
    for (int f : {0, 1, 2, 3, 4, 10}) {
        for (char c : fields[f]) require(isFieldChar(c), "font-derived field holds only token characters");
    }
    require(fields[3] == "r" || fields[3] == "i" || fields[3] == "o", "slant is r, i or o");
    require(fields[5].empty() && fields[6] == "0" && fields[7] == "0" && fields[8] == "0" && fields[9] == "0" &&
                fields[11] == "0" && fields[12] == "iso8859" && fields[13] == "1",
            "fixed fields");
}

// The same bytes read from a descriptor in blocks of `capacity`, as t1xlfd reads its
// standard input.
bool nameThroughDescriptor(const uint8_t* data, size_t size, size_t capacity, t1xlfd::XlfdName& out) {
    const int fd = memfd_create("font", MFD_CLOEXEC);
    require(fd >= 0, "memfd_create");
    require(write(fd, data, size) == static_cast<ssize_t>(size), "write memfd");
    require(lseek(fd, 0, SEEK_SET) == 0, "lseek");
    unsigned char buffer[256];
    t1xlfd::ByteSource in = t1xlfd::fileSource(fd, buffer, capacity);
    const bool named = t1xlfd::nameFont(in, out, t1xlfd::Scan::Fast);
    close(fd);
    return named;
}

}  // namespace

// Every input is named three ways, which must agree: the exact scan from memory, the fast
// scan from memory (as t1xlfd-scale names a file it has read), and the fast scan from a
// descriptor read in blocks of 1 to 256 bytes, which moves the block edges around.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    t1xlfd::XlfdName exact;
    t1xlfd::ByteSource in = t1xlfd::memorySource(data, size);
    const bool named = t1xlfd::nameFont(in, exact, t1xlfd::Scan::Exact);
    if (named) {
        require(exact.length == std::strlen(exact.text), "length matches the text");
        require(std::memchr(exact.text, '\n', exact.length) == nullptr, "one line");
        checkName(std::string_view(exact.text, exact.length));
    }

    t1xlfd::XlfdName fast;
    t1xlfd::ByteSource again = t1xlfd::memorySource(data, size);
    require(t1xlfd::nameFont(again, fast, t1xlfd::Scan::Fast) == named, "fast scan, same outcome");
    if (named) require(std::strcmp(exact.text, fast.text) == 0, "fast scan, same name");

    const size_t capacity = 1 + (size > 0 ? data[size - 1] : 0);
    t1xlfd::XlfdName third;
    require(nameThroughDescriptor(data, size, capacity, third) == named, "descriptor reading, same outcome");
    if (named) require(std::strcmp(exact.text, third.text) == 0, "descriptor reading, same name");
    return 0;
}
