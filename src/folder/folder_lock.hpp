// Runs that replace one index wait for each other, so that none loses what another kept: a
// run reads the old index, keeps some of its entries and renames its new index over it,
// and a run between those steps would read an index about to go, or none at all.
#pragma once

#include <string>

#include "file_descriptor.hpp"
#include "problem.hpp"

namespace t1xlfd {

// The longest a run waits for another run on the same folder before it gives up.
inline constexpr int kLongestLockWaitSeconds = 120;

// An exclusive flock(2) on a folder itself, opened to read: no file is made for it. It is
// held from before the old index is read until the new one is in place, and released when
// this goes out of scope (or the process ends). Every user who may read the folder may take
// it, so another user can make a run wait; past kLongestLockWaitSeconds the run gives up
// ("the folder is locked by another process"). Where the folder cannot be opened to read,
// or its file system has no flock, nothing is held and runs are not kept apart.
class FolderLock {
public:
    FolderLock() = default;
    FolderLock(FolderLock&&) = default;
    FolderLock& operator=(FolderLock&&) = default;
    ~FolderLock();

    // Waits for the lock on folder; a problem only when another process held it too long.
    Problem lock(const std::string& folder);
    bool held() const { return static_cast<bool>(fd_); }

private:
    FileDescriptor fd_;
};

}  // namespace t1xlfd
