/*
 * Works out how many processes read a folder's fonts. The processors of the affinity mask, or
 * those online when the mask gives no answer, are lowered to the cgroup's CPU quota. The helpers
 * return 0 for "no answer", which is never taken as a limit. A number the caller asks for replaces
 * that figure, and the number of fonts then caps either.
 */
#include "processors.hpp"

#include "file_descriptor.hpp"
#include "read_to_end.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace t1xlfd {
namespace {

// The small text file at path, its first 512 bytes at most; "" when it cannot be read.
std::string readSmallFile(const char* path) {
    std::string text;
    const FileDescriptor fd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd && readToEnd(fd.get(), text, 512)) text.clear();
    return text;
}

unsigned processorsOfAffinity() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Fails where the kernel's mask is wider than cpu_set_t, 1024 processors; the 0 sends
    // availableProcessors to the online count.
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return static_cast<unsigned>(CPU_COUNT(&set));
}

// The cpu.max of this process's cgroup (v2: "0::/PATH" in /proc/self/cgroup).
unsigned processorsOfCgroup() {
    const std::string membership = readSmallFile("/proc/self/cgroup");
    const std::size_t at = membership.find("0::");
    if (at == std::string::npos) return 0;
    std::string path = membership.substr(at + 3);
    path = path.substr(0, path.find('\n'));
    // A cgroup outside the root of this process's cgroup namespace is shown with ".." in its path,
    // which does not name a folder below the mount.
    if (path.find("..") != std::string::npos) return 0;
    return processorsOfQuota(readSmallFile(("/sys/fs/cgroup" + path + "/cpu.max").c_str()));
}

}  // namespace

unsigned processorsOfQuota(std::string_view cpuMax) {
    unsigned long quota = 0, period = 0;
    const char* end = cpuMax.data() + cpuMax.size();
    const auto q = std::from_chars(cpuMax.data(), end, quota);
    if (q.ec != std::errc() || q.ptr == end || *q.ptr != ' ') return 0;
    const auto p = std::from_chars(q.ptr + 1, end, period);
    if (p.ec != std::errc() || period == 0 || quota == 0) return 0;
    // Rounded up, so part of a processor counts as one: "150000 100000" gives 249999 / 100000 = 2.
    // The cap of 65536 keeps the cast in range.
    return static_cast<unsigned>(std::min<unsigned long>((quota + period - 1) / period, 1u << 16));
}

unsigned availableProcessors() {
    unsigned processors = processorsOfAffinity();
    if (processors == 0) processors = static_cast<unsigned>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    if (const unsigned quota = processorsOfCgroup(); quota != 0) processors = std::min(processors, quota);
    return std::max(1u, processors);
}

unsigned readersAsked(unsigned asked) { return asked != 0 ? asked : availableProcessors(); }

// 40 fonts make 40 / 16 + 1 = 3 readers, and 0 fonts still make 1. std::clamp needs an upper bound
// no lower than 1, which readersAsked keeps.
unsigned readerCount(unsigned asked, std::size_t fonts) {
    // A reader is worth its start for 16 fonts or more; this process is always one.
    return static_cast<unsigned>(std::clamp<std::size_t>(fonts / 16 + (fonts % 16 != 0), 1, readersAsked(asked)));
}

}  // namespace t1xlfd
