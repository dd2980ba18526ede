// FNV-1a, the hash of the programs' short texts (glyph names, XLFD names): a multiply and a
// xor a byte, good enough spread for tables of a few thousand entries.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace t1xlfd {

template <class Word>
struct FnvParameters;
template <>
struct FnvParameters<std::uint32_t> {
    static constexpr std::uint32_t basis = 2166136261u, prime = 16777619u;
};
template <>
struct FnvParameters<std::uint64_t> {
    static constexpr std::uint64_t basis = 14695981039346656037u, prime = 1099511628211u;
};

// The hash of bytes, each first passed through fold (for instance to ignore letter case).
template <class Word, class Fold = std::identity>
constexpr Word fnv1a(std::string_view bytes, Fold fold = {}) {
    Word h = FnvParameters<Word>::basis;
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(fold(c))) * FnvParameters<Word>::prime;
    return h;
}

}  // namespace t1xlfd
