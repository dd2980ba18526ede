#pragma once

namespace t1xlfd {

// A field holds at most 99 characters and a terminating NUL: every header value, every
// table value and every part of an XLFD name taken from the font.
inline constexpr int kFieldSize = 100;
inline constexpr int kFieldMax = kFieldSize - 1;

}  // namespace t1xlfd
