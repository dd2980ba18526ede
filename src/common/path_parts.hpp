// A path split at its last '/', the one way the programs take a path apart.
#pragma once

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

}  // namespace t1xlfd
