/*
 * Counts calls to malloc in an atomic and passes each request on to glibc's own allocator, so a
 * test can compare the total before and after some code.
 */
#include "malloc_count.hpp"

#include <atomic>
#include <cstddef>

#if !defined(__SANITIZE_ADDRESS__)

namespace {
std::atomic<long> calls{0};
}

extern "C" void* __libc_malloc(std::size_t size);

extern "C" void* malloc(std::size_t size) {
    // Relaxed order suffices: only the total matters.
    calls.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

namespace testing_support {
bool countingMallocCalls() { return true; }
long mallocCalls() { return calls.load(); }
}  // namespace testing_support

#else

namespace testing_support {
bool countingMallocCalls() { return false; }
long mallocCalls() { return 0; }
}  // namespace testing_support

#endif
