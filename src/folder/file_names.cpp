/*
 * Works on the characters of names alone, without touching the file system; the suffix tests share
 * one comparison that ignores ASCII case.
 */
#include "file_names.hpp"

#include <algorithm>

#include "ascii.hpp"

namespace t1xlfd {
namespace {

constexpr std::size_t kLongestFileName = 1023;
constexpr const char* kNameTooLong = "file name is 1024 bytes or longer";
// The message gives the first length refused, 1024, one above the limit, so both must change
// together.
static_assert(statesNumber(kNameTooLong, kLongestFileName + 1, " bytes or longer"));

}  // namespace

bool endsWithIgnoringCase(std::string_view name, std::string_view suffix) {
    // Without this the subtraction below would wrap for short names; it also refuses a bare ".pfa"
    // (4 <= 4).
    if (name.size() <= suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(),
                      [](char a, char b) { return asciiLower(a) == asciiLower(b); });
}

bool hasType1Suffix(std::string_view name) {
    return endsWithIgnoringCase(name, ".pfa") || endsWithIgnoringCase(name, ".pfb");
}

bool hasT1Suffix(std::string_view name) { return endsWithIgnoringCase(name, ".t1"); }

Problem unusableFileName(std::string_view name) {
    if (std::any_of(name.begin(), name.end(), isAsciiWhiteSpace)) {
        return failure("file name holds white space, which a fonts.scale entry cannot carry");
    }
    if (name.size() > kLongestFileName) return failure(kNameTooLong);
    return {};
}

std::string_view stemOf(std::string_view file) {
    const std::size_t dot = file.rfind('.');
    // The result points into the caller's characters; "a.b.pfb" gives "a.b", ".pfb" stays whole.
    return dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot);
}

std::string joinPath(const std::string& dir, std::string_view name) {
    std::string path = dir;
    // An empty dir gets the slash too: "a.pfb" becomes "/a.pfb".
    if (path.empty() || path.back() != '/') path += '/';
    return path.append(name);
}

}  // namespace t1xlfd
