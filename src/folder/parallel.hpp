// Items of work done by several processes at once: this one and workers forked for the run.
//
// The records of the items lie in memory that all of them share. This process may publish
// one block of plain data once, after the workers started (what the work needs but takes a
// while to make); a worker waits for it only when it needs it. A worker that does not
// finish an item, because it failed or died, leaves it undone, and this process does every
// undone item itself once the workers are gone: what a run hands back never depends on how
// many workers there were, on whether any could start, or on how they ended.
//
// Workers are processes, not threads: a worker can die (of SIGBUS, a file cut short under
// its mapping) without taking the run with it, and threads were measured no faster (see
// docs/performance.md). Nothing here knows of fonts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include <sys/types.h>

#include "file_descriptor.hpp"

namespace t1xlfd::parallel {

// The processes of a run, without the memory they share.
class Processes {
public:
    Processes() = default;
    Processes(const Processes&) = delete;
    Processes& operator=(const Processes&) = delete;
    ~Processes();  // waits for the workers and reaps them

    // Forks up to `count` workers, each of which runs work() and exits; fewer, or none, when
    // the system refuses them. A worker never returns into its parent's code: it ends with
    // its parent, and dies quietly of SIGBUS or of an exception.
    void start(unsigned count, const std::function<void()>& work);
    unsigned count() const { return static_cast<unsigned>(pids_.size()); }
    // Returns once every worker has finished its work, or died.
    void awaitFinish();

private:
    std::vector<pid_t> pids_;
    FileDescriptor finished_;  // read end of a pipe that each worker holds open while it works
};

// A word of shared memory set once and waited for (a futex word).
void setAndWake(std::atomic<std::uint32_t>& word, std::uint32_t value);
std::uint32_t waitUntilSet(const std::atomic<std::uint32_t>& word);

// Anonymous memory shared with the processes forked after it was made; zero at first.
class SharedMemory {
public:
    explicit SharedMemory(std::size_t size);  // throws std::bad_alloc when it cannot be had
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    ~SharedMemory();
    unsigned char* at(std::size_t offset) const { return base_ + offset; }
    // Frees the whole pages within [from, to): they read as zero again.
    void release(std::size_t from, std::size_t to) const;

private:
    unsigned char* base_;
    std::size_t size_;
};

// A run over `items` items whose records are Record and whose published block is
// Published, both plain data.
template <class Record, class Published>
class Run {
    static_assert(std::is_trivially_copyable_v<Record> && std::is_trivially_copyable_v<Published>);
    static_assert(std::atomic<std::size_t>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free,
                  "atomics in memory shared between processes must be lock-free");

public:
    explicit Run(std::size_t items)
        : items_(items), layout_(items), memory_(layout_.size), header_(*new (memory_.at(0)) Header{}) {
        for (std::size_t i = 0; i < items; ++i) new (&done(i)) std::atomic<std::uint32_t>(0);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run() {
        if (header_.published.load(std::memory_order_relaxed) == kNotYet) setAndWake(header_.published, kNever);
    }

    // Starts up to `count` workers that run work(*this), then exit.
    template <class Work>
    void startWorkers(unsigned count, Work work) {
        processes_.start(count, [this, &work] { work(*this); });
    }
    unsigned workers() const { return processes_.count(); }
    // Returns once every worker has finished or died; then every item not done is undone for good.
    void awaitWorkers() { processes_.awaitFinish(); }

    std::size_t size() const { return items_; }
    // The next item no process has taken, if any.
    std::optional<std::size_t> claim() {
        const std::size_t i = header_.next.fetch_add(1, std::memory_order_relaxed);
        return i < items_ ? std::optional<std::size_t>(i) : std::nullopt;
    }
    Record& record(std::size_t i) const {
        return *reinterpret_cast<Record*>(memory_.at(layout_.recordsAt) + i * sizeof(Record));
    }
    void markDone(std::size_t i) const { done(i).store(1, std::memory_order_release); }
    bool isDone(std::size_t i) const { return done(i).load(std::memory_order_acquire) != 0; }
    // Gives the memory of the records before item `end` back to the system, which counts
    // it no longer: for records that were taken and will not be looked at again.
    void releaseRecordsBefore(std::size_t end) {
        const std::size_t to = layout_.recordsAt + end * sizeof(Record);
        if (to < releasedUpTo_ + kReleaseStep) return;  // a call per page would cost more than it frees
        memory_.release(releasedUpTo_, to);
        releasedUpTo_ = to;
    }

    // Publishes a block, once: for the workers, fill(Published&) fills it in the shared
    // memory; without workers this process takes `own` itself, which must stay valid as long
    // as the run is read from, rather than a copy.
    template <class Fill>
    void publish(const Published& own, Fill fill) {
        if (workers() == 0) {
            own_ = &own;
        } else {
            fill(published());
        }
        setAndWake(header_.published, kPublished);
    }
    // The published block, or null while it is not.
    const Published* ifPublished() const {
        return header_.published.load(std::memory_order_acquire) == kPublished ? publishedHere() : nullptr;
    }
    // Waits for the block; null when the run ends without it.
    const Published* awaitPublished() const {
        return waitUntilSet(header_.published) == kPublished ? publishedHere() : nullptr;
    }

private:
    static constexpr std::uint32_t kNotYet = 0, kPublished = 1, kNever = 2;
    static constexpr std::size_t kReleaseStep = 256 << 10;
    struct Header {
        std::atomic<std::size_t> next{0};
        std::atomic<std::uint32_t> published{kNotYet};
    };
    static constexpr std::size_t roundUp(std::size_t n) { return (n + 63) / 64 * 64; }
    struct Layout {
        explicit Layout(std::size_t items)
            : publishedAt(roundUp(sizeof(Header))),
              doneAt(publishedAt + roundUp(sizeof(Published))),
              recordsAt(doneAt + roundUp(items * sizeof(std::atomic<std::uint32_t>))),
              size(recordsAt + items * sizeof(Record)) {}
        std::size_t publishedAt, doneAt, recordsAt, size;
    };

    std::atomic<std::uint32_t>& done(std::size_t i) const {
        return reinterpret_cast<std::atomic<std::uint32_t>*>(memory_.at(layout_.doneAt))[i];
    }
    Published& published() const { return *reinterpret_cast<Published*>(memory_.at(layout_.publishedAt)); }
    const Published* publishedHere() const { return own_ != nullptr ? own_ : &published(); }

    std::size_t items_;
    Layout layout_;
    SharedMemory memory_;
    Header& header_;
    std::size_t releasedUpTo_ = layout_.recordsAt;  // this process's view: bytes of records freed
    const Published* own_ = nullptr;                // published without workers: not copied
    Processes processes_;                           // gone first: the workers are waited for while the memory is there
};

}  // namespace t1xlfd::parallel
