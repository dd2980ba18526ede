// "It failed, and why", one way for every function of the programs that can fail: a
// Problem is empty on success; otherwise it holds static text and, where the system said
// why, the errno value. Building one allocates nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace t1xlfd {

struct Problem {
    const char* what = nullptr;  // static text: "cannot open", "not a regular file", ...
    int error = 0;               // errno, or 0 when what says it all

    explicit operator bool() const { return what != nullptr; }
};

inline Problem failure(const char* what, int error = 0) { return Problem{what, error}; }

// Whether text states n in decimal right before unit: so that a limit restated in a
// message's static text is checked against its constant at compile time.
constexpr bool statesNumber(std::string_view text, std::size_t n, std::string_view unit) {
    std::string_view digits;
    char buffer[24] = {};
    std::size_t at = sizeof buffer;
    do {
        buffer[--at] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    digits = std::string_view(buffer + at, sizeof buffer - at);
    for (std::size_t i = 0; i + digits.size() + unit.size() <= text.size(); ++i) {
        const bool starts = i == 0 || text[i - 1] < '0' || text[i - 1] > '9';
        if (starts && text.substr(i, digits.size()) == digits && text.substr(i + digits.size(), unit.size()) == unit)
            return true;
    }
    return false;
}

// "what" or "what: system message".
std::string describe(const Problem& problem);

}  // namespace t1xlfd
