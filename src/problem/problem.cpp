/*
 * Builds the message text, taking a null what as empty because std::string cannot start from null.
 */
#include "problem.hpp"

#include <cstring>

namespace t1xlfd {

std::string describe(const Problem& problem) {
    std::string text = problem.what != nullptr ? problem.what : "";
    if (problem.error != 0) text.append(": ").append(std::strerror(problem.error));
    return text;
}

}  // namespace t1xlfd
