// The encodings one index may list: the X server's, as found for the folder, narrowed or
// widened by the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "encodings.hpp"
#include "messages.hpp"
#include "problem.hpp"

namespace t1xlfd {

struct EncodingChoice {
    std::vector<std::string> added;          // -a: looked up by name as the X server does
    std::vector<std::string> only;           // -c: when not empty, list only these
    bool unicode = true;                     // list iso10646-1
    CoverageRule rule = CoverageRule::Text;  // --strict: every code
};

// An encoding of -a or -c that cannot be listed: the X server does not know it or cannot
// serve it through a Type 1 font, or its file was refused. A mistake of the command line.
struct UnknownEncoding {
    Problem why;  // none: every encoding asked for can be listed
    std::string name;
    std::vector<std::string> nearest;  // names the server knows, nearest to it
    std::string detail;                // where a file was found for it but not read: "PATH: why"; else empty
    explicit operator bool() const { return static_cast<bool>(why); }
};

// "encoding NAME: why", the message for an encoding of -a or -c that cannot be listed.
std::string describeUnknownEncoding(const UnknownEncoding& unknown);

// The encodings of a run, each with a bit in the coverage masks.
struct RunEncodings {
    EncodingSet set;
    EncodingMask listed;  // what the choice lets through
    std::vector<std::string> names;
    int fallback = -1;  // with -c, where a font that covers none of it goes
    UnknownEncoding unknownAsked;
    bool cannotLoad = false;  // a file the server would read could not be: no index of the folder
};

// The encodings a font that covers `covered` is listed under, in the order of the run: those
// the choice lets through; with -c, when it covers none of them, the first of them all the
// same, and `note` says so. Empty: the font is left out, and `note` says why.
struct ListedUnder {
    std::vector<std::uint16_t> encodings;
    std::string note;       // "" when there is nothing to say
    bool fellBack = false;  // listed under the first encoding of -c, which it does not cover
};
ListedUnder listedUnder(const RunEncodings& run, const EncodingMask& covered);

// Loads the encodings for the folder dir; what is worth saying about them goes to messages:
// files refused (not regular, too long) and files that could not be read, which also set
// cannotLoad. The files are read by as many threads as `readers` asks for fonts (-j, 0:
// one per processor), at most kMostEncodingReaders; the result is the same for any number.
inline constexpr unsigned kMostEncodingReaders = 4;
RunEncodings loadEncodings(const std::string& dir, const EncodingChoice& choice, unsigned readers,
                           std::vector<Message>& messages);

}  // namespace t1xlfd
