#include "parallel.hpp"

#include <cerrno>
#include <climits>
#include <csignal>

#include <fcntl.h>
#include <malloc.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace t1xlfd::parallel {
namespace {

// The exit status of a worker that did not finish its work. Its parent reaps workers without
// looking at how they ended: what it goes by is the items left undone, which it does again.
constexpr int kWorkerFault = 70;

void endWorker(int) { ::_exit(kWorkerFault); }

// A worker's life, from its fork to its exit. Its copies of the pipe's ends are closed by
// hand: a worker leaves by _exit, and no destructor runs in it.
[[noreturn]] void beWorker(pid_t parent, int readEnd, int writeEnd, const std::function<void()>& work) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(kWorkerFault);
    std::signal(SIGBUS, endWorker);  // a font cut short under its mapping: its parent reads it
    // Blocks of a page or more on pages of the worker's own, not carved from the free
    // chunks of the heap it shares with its parent: a write there copies the whole page.
    ::mallopt(M_MMAP_THRESHOLD, 4096);
    ::close(readEnd);
    try {
        work();
    } catch (...) {
        ::_exit(kWorkerFault);
    }
    // Said before the exit, which tears the worker's memory down and takes a while.
    ::close(writeEnd);
    ::_exit(0);
}

}  // namespace

void setAndWake(std::atomic<std::uint32_t>& word, std::uint32_t value) {
    word.store(value, std::memory_order_release);
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

std::uint32_t waitUntilSet(const std::atomic<std::uint32_t>& word) {
    std::uint32_t value;
    while ((value = word.load(std::memory_order_acquire)) == 0) {
        ::syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word), FUTEX_WAIT, 0, nullptr, nullptr, 0);
    }
    return value;
}

SharedMemory::SharedMemory(std::size_t size) : size_(size) {
    void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<unsigned char*>(at);
}

SharedMemory::~SharedMemory() { ::munmap(base_, size_); }

void SharedMemory::release(std::size_t from, std::size_t to) const {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    from = (from + page - 1) / page * page;
    to = to / page * page;
    if (from < to) ::madvise(base_ + from, to - from, MADV_REMOVE);
}

void Processes::start(unsigned count, const std::function<void()>& work) {
    if (count == 0) return;
    pids_.reserve(count);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    finished_.reset(ends[0]);
    FileDescriptor writeEnd(ends[1]);  // this process's copy, closed once the workers hold theirs
    const pid_t parent = ::getpid();
    for (unsigned i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid < 0) break;
        if (pid == 0) beWorker(parent, finished_.get(), writeEnd.get(), work);
        pids_.push_back(pid);
    }
}

void Processes::awaitFinish() {
    if (!finished_) return;
    for (char byte;;) {
        const ssize_t n = ::read(finished_.get(), &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    finished_.reset();
}

Processes::~Processes() {
    awaitFinish();
    for (const pid_t pid : pids_) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace t1xlfd::parallel
