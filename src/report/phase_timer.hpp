// The phases of indexing a folder, timed on request: with T1XLFD_STATS=1 in the environment
// each phase's end is noted, in milliseconds since indexing the folder began, and the table is
// printed on standard error once the folder is read. Off, a note is one test of a flag and
// nothing is read from the clock; no note is taken per font.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "messages.hpp"

namespace t1xlfd {

class PhaseTimer {
public:
    static constexpr const char* kVariable = "T1XLFD_STATS";

    // On when kVariable is "1"; the clock starts here.
    PhaseTimer() {
        const char* value = std::getenv(kVariable);
        on_ = value != nullptr && std::strcmp(value, "1") == 0;
        if (on_) start_ = now();
    }

    // The phase named (a static text) ends now.
    void note(const char* phase) {
        if (!on_ || count_ == kMaxPhases) return;
        phases_[count_++] = {phase, now() - start_};
    }

    // The table, one line a phase, under a line naming the folder.
    void print(const std::string& dir) const {
        if (!on_) return;
        std::fprintf(stderr, "%.*s%s: phases (ms since indexing it began)\n", static_cast<int>(kMessagePrefix.size()),
                     kMessagePrefix.data(), dir.c_str());
        for (std::size_t i = 0; i < count_; ++i)
            std::fprintf(stderr, "  %-48s %9.3f\n", phases_[i].name, phases_[i].until * 1e3);
    }

private:
    static double now() {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }

    struct Phase {
        const char* name;
        double until;
    };
    static constexpr std::size_t kMaxPhases = 16;
    bool on_ = false;
    double start_ = 0;
    std::array<Phase, kMaxPhases> phases_{};
    std::size_t count_ = 0;
};

}  // namespace t1xlfd
