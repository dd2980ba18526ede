// Counting the calls to malloc of the whole test process, to show that a piece of code
// allocates nothing. AddressSanitizer brings its own malloc: there nothing is counted and
// counting() is false.
#pragma once

namespace testing_support {

bool countingMallocCalls();
long mallocCalls();

}  // namespace testing_support
