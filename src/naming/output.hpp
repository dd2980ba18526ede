// Writing whole buffers to a descriptor, retrying short writes and interruptions.
#pragma once

#include <cstddef>

#include "naming.hpp"

namespace t1xlfd {

// False when the descriptor refuses the bytes (closed, full, broken pipe).
bool writeAll(int fd, const char* data, std::size_t size);

// Writes one fonts.scale entry, "LABEL XLFD\n", with the label exactly as given.
bool writeEntry(int fd, const char* label, const XlfdName& name);

}  // namespace t1xlfd
