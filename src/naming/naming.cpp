// The header scan and the composition of the name.
#include "naming.hpp"

#include <algorithm>
#include <cstring>

#include "ascii.hpp"
#include "block_skip.hpp"
#include "header_keys.hpp"
#include "vocabulary.hpp"

namespace t1xlfd {
namespace {

// Appends word to the field text, cut at a field's length.
void appendToField(char* field, const char* word) {
    const std::size_t length = std::strlen(field);
    const std::size_t room = static_cast<std::size_t>(kFieldMax) - length;
    const std::size_t n = std::min(std::strlen(word), room);
    std::memcpy(field + length, word, n);
    field[length + n] = '\0';
}

// Collects the header values up to "eexec". False when the input ends first. While the
// words of a /FontName after its '-' come (inFontName), each is also kept as part of its
// tail; the block skipping waits until they end, as it would pass over them.
bool scanHeader(ByteSource& in, HeaderFields& fields, Scan scan) {
    char word[kFieldSize];
    std::uint64_t exactUntil = 0;  // the exact readers read up to this input offset
    bool inFontName = false;
    for (;;) {
        if (scan == Scan::Fast && !inFontName && inputOffset(in) >= exactUntil) {
            const unsigned char* stop = blockskip::skipWordsThatAreNoKeys(in);
            exactUntil = inputOffset(in) + static_cast<std::uint64_t>(stop - in.pos);
        }
        if (!getWord(in, word, kFieldMax)) return false;
        if (inFontName) {
            appendToField(fields.fontNameTail, word);
            inFontName = wordEndedAtHyphen(in);
        }
        const HeaderKey* key = findHeaderKey(word, std::strlen(word));
        if (key == nullptr) continue;
        switch (key->reader) {
            case ValueReader::String:
                if (!getString(in, fields.*key->field, kFieldMax)) return false;
                break;
            case ValueReader::Word:
                if (!getWord(in, fields.*key->field, kFieldMax)) return false;
                break;
            case ValueReader::FontName:
                if (!getWord(in, fields.*key->field, kFieldMax)) return false;
                fields.fontNameTail[0] = '\0';
                inFontName = wordEndedAtHyphen(in);
                break;
            case ValueReader::EndOfHeader:
                return true;
        }
    }
}

// Whether the italic angle, read as a decimal integer the way atoi does, is non-zero. A
// value too large for an int saturates instead of wrapping, so it is non-zero exactly when
// one of its leading digits is. Only the integer part counts: -0.5 reads as 0.
bool angleIsNonZero(const char* text) {
    while (isAsciiWhiteSpace(*text)) ++text;
    if (*text == '+' || *text == '-') ++text;
    for (; isAsciiDigit(*text); ++text) {
        if (*text != '0') return true;
    }
    return false;
}

void append(XlfdName& out, std::string_view text) {
    const std::size_t room = kXlfdSize - 1 - out.length;
    const std::size_t n = std::min(text.size(), room);
    std::memcpy(out.text + out.length, text.data(), n);
    out.length += n;
    out.text[out.length] = '\0';
}

// Where the words at the end of fullName spell tail (ASCII case and spaces ignored), the
// length of fullName without them and the spaces before them; 0 where they do not, or
// where nothing would be left. "fira sans regular" with "Regular" gives 9, "fira sans".
std::size_t lengthWithoutTail(const char* fullName, const char* tail) {
    std::size_t full = std::strlen(fullName);
    std::size_t left = std::strlen(tail);
    if (left == 0) return 0;
    while (full > 0 && fullName[full - 1] == ' ') --full;
    while (left > 0) {
        if (full == 0 || asciiLower(fullName[full - 1]) != asciiLower(tail[left - 1])) return 0;
        --full;
        --left;
        while (left > 0 && full > 0 && fullName[full - 1] == ' ') --full;
    }
    if (full == 0 || fullName[full - 1] != ' ') return 0;  // the tail must start a word
    while (full > 0 && fullName[full - 1] == ' ') --full;
    return full;
}

// Many fonts have no /FamilyName (or an empty one); without a stand-in all such fonts
// would share the family "". Their /FullName mostly spells the family out, followed by
// the words of the /FontName's part after its '-': "Fira Sans Regular" for FiraSans-Regular
// gives "Fira Sans", "Cabin Condensed SemiBold Condensed" for
// CabinCondensed-SemiBoldCondensed gives "Cabin Condensed". Where the words do not spell
// that part, or nothing is left, the /FontName's part before the '-' stands in, its
// literal's '/' dropped: "BrightwellSC" for /BrightwellSC-Black.
void fillMissingFamily(HeaderFields& fields) {
    if (fields.familyName[0] != '\0') return;
    if (const std::size_t length = lengthWithoutTail(fields.fullName, fields.fontNameTail); length > 0) {
        std::memcpy(fields.familyName, fields.fullName, length);
        fields.familyName[length] = '\0';
        return;
    }
    const char* name = fields.fontName[0] == '/' ? fields.fontName + 1 : fields.fontName;
    std::strcpy(fields.familyName, name);
}

}  // namespace

// The order matters: a slant word in the full name overrides the italic angle, in both
// directions.
void composeName(HeaderFields& fields, XlfdName& out) {
    char foundry[kFieldSize] = "";
    char slant[kFieldSize] = "r";
    char width[kFieldSize] = "normal";

    lower(fields.weigth);
    ConvertBuf(fields.weigth, mapWeight);
    lower(fields.fixed);
    ConvertBuf(fields.fixed, mapFixed);
    if (angleIsNonZero(fields.italic)) std::strcpy(slant, "i");
    lower(fields.notice);
    findMatch(fields.notice, foundry, mapFoundry);
    lower(fields.fullName);
    findMatch(fields.fullName, slant, mapSlant);
    findMatch(fields.fullName, width, mapWidth);
    fillMissingFamily(fields);
    lower(fields.familyName);

    out.length = 0;
    out.text[0] = '\0';
    const char* const front[] = {"-", foundry, "-", fields.familyName, "-", fields.weigth, "-", slant, "-", width};
    for (const char* part : front) append(out, part);
    out.addStyleAt = out.length;
    const char* const back[] = {"--0-0-0-0-", fields.fixed, "-0-"};
    for (const char* part : back) append(out, part);
    append(out, kHeaderEncoding);
    std::memcpy(out.fullName, fields.fullName, sizeof out.fullName);
}

bool nameFont(ByteSource& in, XlfdName& out, Scan scan) {
    HeaderFields fields;
    skipSegmentHeader(in);
    if (!scanHeader(in, fields, scan)) return false;
    composeName(fields, out);
    return true;
}

bool nameFontOnDescriptor(int fd, XlfdName& out, int& readError) {
    // Large enough that a long header costs few reads; on the stack, so nothing is allocated.
    unsigned char buffer[64 * 1024];
    ByteSource in = fileSource(fd, buffer, sizeof buffer);
    const bool named = nameFont(in, out);
    readError = in.readError;
    return named && readError == 0;
}

}  // namespace t1xlfd
