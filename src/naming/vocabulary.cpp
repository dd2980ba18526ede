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

// Whether key occurs in text, as strstr finds it: the fields and keys are a few dozen
// bytes, where a plain search beats the library's setup for long texts.
bool contains(const char* text, const char* key) {
    const std::size_t keyLength = std::strlen(key);
    if (keyLength == 0) return true;
    const std::size_t textLength = std::strlen(text);
    for (std::size_t at = 0; at + keyLength <= textLength; ++at) {
        if (text[at] == key[0] && std::memcmp(text + at, key, keyLength) == 0) return true;
    }
    return false;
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

void findMatch(const char* buf, char* res, const Pair* table) {
    for (; table->key != nullptr; ++table) {
        if (contains(buf, table->key)) copyField(res, table->value);
    }
}

}  // namespace t1xlfd
