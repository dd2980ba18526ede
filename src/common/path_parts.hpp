// A path split at its last '/', the one way the programs take a path apart.
#pragma once

#include <string>
#include <string_view>

namespace t1xlfd {

struct PathParts {
    std::string_view folder;  // up to and with the last '/'; empty for a bare name
    std::string_view name;    // after it
};

constexpr PathParts splitPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {{}, path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The folder a path names its file in, as open(2) takes it: "." for a bare name, "/" for one
// in the root, else without the slashes that part it from the name ("a//b": "a").
inline std::string folderOfPath(std::string_view path) {
    const std::string_view folder = splitPath(path).folder;
    if (folder.empty()) return ".";
    const std::size_t end = folder.find_last_not_of('/');
    return end == std::string_view::npos ? std::string("/") : std::string(folder.substr(0, end + 1));
}

}  // namespace t1xlfd
