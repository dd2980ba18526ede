// "It failed, and why", one way for every function of the programs that can fail: a
// Problem is empty on success; otherwise it holds static text and, where the system said
// why, the errno value. Building one allocates nothing.
#pragma once

#include <string>

namespace t1xlfd {

struct Problem {
    const char* what = nullptr;  // static text: "cannot open", "not a regular file", ...
    int error = 0;               // errno, or 0 when what says it all

    explicit operator bool() const { return what != nullptr; }
};

inline Problem failure(const char* what, int error = 0) { return Problem{what, error}; }

// "what" or "what: system message".
std::string describe(const Problem& problem);

}  // namespace t1xlfd
