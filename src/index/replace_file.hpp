// The fonts.scale file: replacing it on disk without ever tearing it, and only where the
// kernel lets this process write.
#pragma once

#include <functional>
#include <string>

#include "problem.hpp"

namespace t1xlfd {

class PhaseTimer;

// What a target may be: a folder's own index is a regular file or nothing yet; the file of
// -o may also be a character device or a FIFO, written into.
enum class TargetKind { FolderIndex, OutputFile };

// Replaces the file at path with the text writeContent(fd) writes (false, with errno set,
// when a write fails): a new file in the target's folder, synced, then renamed over it.
//
// Symbolic links are followed here, one at a time, each read through the descriptor it was
// looked at by: one in a folder others may write (group or everyone, sticky or not) only
// when it belongs to this user or to the folder's owner, the kernel's fs.protected_symlinks
// rule for sticky folders open to all, else the run is refused; links in /proc are left to
// the kernel. An existing file is replaced only if this process may open it for writing
// (root may write any), in the folder it was found in, under the name it was found by. A
// dangling link is followed here too, by the same rule: the new index is made under the name
// it leads to, only once it is whole, so a run that fails leaves no file there. The link
// itself stays.
//
// The new file has no name while it is written (O_TMPFILE) where the file system has such
// files: then it is linked under a temporary name ".NAME.XXXXXX" only to be renamed over
// the target, and a new index is linked under its name at once. Elsewhere it is written
// under that temporary name from the start. The temporary file is locked (flock) from
// before it has a name until it is gone; each run first removes the ".NAME.XXXXXX" regular
// files of this user (root: of anyone) that no run holds, which a run killed on the way
// left. An existing file keeps its mode, ACL, extended attributes (user.* always, the others
// where the system lets this process set them) and group (refused where this process
// cannot give it), and under root its owner; a new one gets 0666 less the umask. Every
// signal that would end the process and can be caught (not one ignored) waits until the
// temporary file is gone: then the old file is still in place and the process ends by that
// signal. On failure the old file is untouched and nothing is left behind.
//
// A character device or a FIFO at path, for an OutputFile, is written directly instead,
// never renamed over; a FIFO without a reader is refused rather than waited for. Anything
// else that is not a regular file is refused. Each step of writing a regular file is noted
// in phases, if given.
Problem replaceFileAtomically(const std::string& path, const std::function<bool(int fd)>& writeContent,
                              TargetKind kind = TargetKind::OutputFile, PhaseTimer* phases = nullptr);

// The same with text for content.
Problem replaceFileAtomically(const std::string& path, const std::string& text,
                              TargetKind kind = TargetKind::OutputFile);

}  // namespace t1xlfd
