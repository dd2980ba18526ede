#include "folder_lock.hpp"

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>

namespace t1xlfd {
namespace {

constexpr const char* kLockedTooLong =
    "not indexed: another process has held the folder's lock for 120 s (a run on it, or one that holds it on "
    "purpose); run again once it is done";

}  // namespace

FolderLock::~FolderLock() {
    // Explicitly: workers forked while it was held share the lock until they end.
    if (fd_) ::flock(fd_.get(), LOCK_UN);
}

Problem FolderLock::lock(const std::string& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return {};  // the run goes on unserialized; what cannot be read is said later
    // The wait is told by the monotonic clock: on a loaded machine the pauses last longer
    // than asked, and a count of them would wait past the limit.
    constexpr long kPollNanoseconds = 20'000'000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kLongestLockWaitSeconds);
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return {};  // no flock here (ENOLCK, EOPNOTSUPP)
        if (std::chrono::steady_clock::now() >= deadline) {
            static_assert(statesNumber(kLockedTooLong, kLongestLockWaitSeconds, " s"));
            return failure(kLockedTooLong);
        }
        const timespec pause{0, kPollNanoseconds};
        ::nanosleep(&pause, nullptr);
    }
    fd_ = std::move(fd);
    return {};
}

}  // namespace t1xlfd
