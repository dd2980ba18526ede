// The header scan and the composition of the name.
#include "naming.hpp"

#include <cstring>

#include "block_skip.hpp"
#include "header_keys.hpp"
#include "vocabulary.hpp"

namespace t1xlfd {
namespace {

// Collects the header values up to "eexec". False when the input ends first.
bool scanHeader(ByteSource& in, HeaderFields& fields, Scan scan) {
    char word[kFieldSize];
    std::uint64_t exactUntil = 0;  // the exact readers read up to this input offset
    for (;;) {
        if (scan == Scan::Fast && inputOffset(in) >= exactUntil) {
            const unsigned char* stop = blockskip::skipWordsThatAreNoKeys(in);
            exactUntil = inputOffset(in) + static_cast<std::uint64_t>(stop - in.pos);
        }
        if (!getWord(in, word, kFieldMax)) return false;
        const HeaderKey* key = findHeaderKey(word, std::strlen(word));
        if (key == nullptr) continue;
        switch (key->reader) {
            case ValueReader::String:
                if (!getString(in, fields.*key->field, kFieldMax)) return false;
                break;
            case ValueReader::Word:
                if (!getWord(in, fields.*key->field, kFieldMax)) return false;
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

void append(XlfdName& out, const char* text) {
    const std::size_t room = kXlfdSize - 1 - out.length;
    std::size_t n = std::strlen(text);
    if (n > room) n = room;
    std::memcpy(out.text + out.length, text, n);
    out.length += n;
    out.text[out.length] = '\0';
}

// Many fonts have no /FamilyName (or an empty one); without a stand-in all such fonts
// would share the family "". The word after the last /FontName stands in for it: its
// literal's '/' goes, and since '-' ends a word, "/BrightwellSC-Black" gives
// "BrightwellSC", the family part of a PostScript name.
void fillMissingFamily(HeaderFields& fields) {
    if (fields.familyName[0] != '\0') return;
    const char* name = fields.fontName[0] == '/' ? fields.fontName + 1 : fields.fontName;
    std::strcpy(fields.familyName, name);
}

// Classifies the header values in place and writes the XLFD name. The order matters:
// a slant word in the full name overrides the italic angle, in both directions.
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
    const char* const back[] = {"--0-0-0-0-", fields.fixed, "-0-iso8859-1"};
    for (const char* part : back) append(out, part);
}

}  // namespace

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
