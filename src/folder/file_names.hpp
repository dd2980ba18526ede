// The rules on file names of a font folder: which names the X server loads as Type 1 fonts,
// which it cannot carry in a fonts.scale entry, and paths for messages.
#pragma once

#include <string>
#include <string_view>

#include "problem.hpp"

namespace t1xlfd {

// name ends in suffix, letter case ignored, and is longer than it.
bool endsWithIgnoringCase(std::string_view name, std::string_view suffix);

// Suffixes the X server's Type 1 loader accepts, letter case ignored.
bool hasType1Suffix(std::string_view name);

// ".t1", the suffix of Type 1 fonts that the X server does not load under that name.
bool hasT1Suffix(std::string_view name);

// Why the X server could not use a fonts.scale entry for this file name: the entry's file
// name ends at white space, and longer names do not fit its buffers.
Problem unusableFileName(std::string_view name);

// The file name without its last suffix ("sfrm1000" of "sfrm1000.pfb"); a name without a
// suffix, or one that starts with its only dot, whole.
std::string_view stemOf(std::string_view file);

// DIR/NAME, without doubling a slash.
std::string joinPath(const std::string& dir, std::string_view name);

}  // namespace t1xlfd
