// How many processes read the fonts of a folder.
#pragma once

#include <cstddef>
#include <string_view>

namespace t1xlfd {

// The processors this process may run on: those of its affinity mask, fewer where its
// cgroup's CPU quota (cpu.max) allows less time than that; at least 1.
unsigned availableProcessors();

// ceil(quota / period) of a cgroup v2 cpu.max text ("200000 100000"); 0 for "max" or
// anything unreadable.
unsigned processorsOfQuota(std::string_view cpuMax);

// The processes that read fonts when `asked` are asked for (0: one per available
// processor), and of those the ones worth starting for `fonts` fonts: this one and
// readerCount() - 1 workers, at least 16 fonts for each.
unsigned readersAsked(unsigned asked);
unsigned readerCount(unsigned asked, std::size_t fonts);

}  // namespace t1xlfd
