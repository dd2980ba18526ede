// The fonts.scale file: its text, and replacing it on disk without ever tearing it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "problem.hpp"

namespace t1xlfd {

// Replaces the file at path with text: a temporary file beside it, synced, then renamed over
// it. A symbolic link is written through: its final target is replaced and the link stays.
// An existing file keeps its mode, and under root its owner and group; a new one gets 0666
// less the umask. A signal that would end the process (SIGINT, SIGTERM, SIGHUP, SIGALRM,
// SIGUSR1, ...; not one ignored) waits until the temporary file is gone: then the old file
// is still in place and the process ends by that signal. On failure the old file is
// untouched and nothing is left behind. A character device or a FIFO at path is written
// directly instead, never renamed over.
Problem replaceFileAtomically(const std::string& path, const std::string& text);

// The same with the content written by writeContent(fd), which returns false with errno set
// when a write fails.
Problem replaceFileAtomically(const std::string& path, const std::function<bool(int fd)>& writeContent);

}  // namespace t1xlfd
