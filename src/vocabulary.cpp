/*
 * Replaces or derives font field text from key/value tables that end at a null key. Results are
 * cut to kFieldMax characters plus a terminator, so a destination needs kFieldMax + 1 bytes.
 */
#include "vocabulary.hpp"

#include <cstring>

#include "ascii.hpp"
#include "field.hpp"

namespace t1xlfd {
namespace {

void copyField(char* dst, const char* src) {
    std::size_t n = std::strlen(src);
    if (n > static_cast<std::size_t>(kFieldMax)) n = kFieldMax;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

void lower(char* buf) {
    for (; *buf != '\0'; ++buf) *buf = asciiLower(*buf);
}

void ConvertBuf(char* buf, const Pair* table) {
    for (; table->key != nullptr; ++table) {
        if (equalsIgnoringCase(buf, table->key)) {
            copyField(buf, table->value);
            return;
        }
    }
}

// There is no early return, so the last matching row wins; without a match res keeps its contents.
void findMatch(const char* buf, char* res, const Pair* table) {
    for (; table->key != nullptr; ++table) {
        if (std::strstr(buf, table->key) != nullptr) copyField(res, table->value);
    }
}

}  // namespace t1xlfd
