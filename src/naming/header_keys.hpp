// The header keys of a Type 1 font that name it, the fields they fill, and what the fast
// scan derives from them. The scan is a loop over kHeaderKeys; the block skipping is
// bound to the same table (block_skip.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ascii.hpp"
#include "field.hpp"

namespace t1xlfd {

// The header values. Fields whose key never gives a value keep these defaults: a header
// without any of the keys is named "---medium-r-normal--0-0-0-0-p-...". fontName and
// fontNameTail stand in for a missing or empty familyName only.
struct HeaderFields {
    char notice[kFieldSize] = "";
    char fullName[kFieldSize] = "";
    char familyName[kFieldSize] = "";
    char fontName[kFieldSize] = "";      // the word after /FontName: its part up to the first '-'
    char fontNameTail[kFieldSize] = "";  // the words after that '-', run together ("Regular")
    char weigth[kFieldSize] = "medium";
    char italic[kFieldSize] = "0";
    char fixed[kFieldSize] = "false";
};

// FontName reads a word as Word does and then, where the word ended at a '-', the words
// after it as they come (they are looked up as keys all the same).
enum class ValueReader { String, Word, FontName, EndOfHeader };

struct HeaderKey {
    std::string_view word;
    char (HeaderFields::*field)[kFieldSize];
    ValueReader reader;
};

// Keys are words wherever they stand (FontInfo dictionary, top level or elsewhere), case
// ignored. "eexec" starts the encrypted portion, which the header scan never reads.
inline constexpr HeaderKey kHeaderKeys[] = {
    {"/Notice", &HeaderFields::notice, ValueReader::String},
    {"/FullName", &HeaderFields::fullName, ValueReader::String},
    {"/FamilyName", &HeaderFields::familyName, ValueReader::String},
    {"/FontName", &HeaderFields::fontName, ValueReader::FontName},
    {"/Weight", &HeaderFields::weigth, ValueReader::String},
    {"/ItalicAngle", &HeaderFields::italic, ValueReader::Word},
    {"/isFixedPitch", &HeaderFields::fixed, ValueReader::Word},
    {"eexec", nullptr, ValueReader::EndOfHeader},
};

inline constexpr std::size_t kKeyCount = std::size(kHeaderKeys);

// Whether byte c, lower-cased, is the first letter of some key: most words of a header
// start with none of them and need no comparison at all.
constexpr std::array<bool, 256> makeKeyInitials() {
    std::array<bool, 256> initials{};
    for (const HeaderKey& key : kHeaderKeys) initials[static_cast<unsigned char>(asciiLower(key.word[0]))] = true;
    return initials;
}

inline constexpr auto kKeyInitials = makeKeyInitials();

constexpr std::size_t countKeyInitials() {
    std::size_t count = 0;
    for (const bool initial : kKeyInitials) count += initial;
    return count;
}

// The distinct lower-cased initials, in byte order.
constexpr std::array<char, countKeyInitials()> makeInitialBytes() {
    std::array<char, countKeyInitials()> bytes{};
    std::size_t n = 0;
    for (unsigned c = 0; c < 256; ++c) {
        if (kKeyInitials[c]) bytes[n++] = static_cast<char>(c);
    }
    return bytes;
}

inline constexpr auto kKeyInitialBytes = makeInitialBytes();

// The key that the word of the given length is, or nullptr.
inline const HeaderKey* findHeaderKey(const char* word, std::size_t length) {
    if (!kKeyInitials[static_cast<unsigned char>(asciiLower(word[0]))]) return nullptr;
    for (const HeaderKey& key : kHeaderKeys) {
        if (key.word.size() == length && equalsIgnoringCase(word, key.word.data())) return &key;
    }
    return nullptr;
}

}  // namespace t1xlfd
