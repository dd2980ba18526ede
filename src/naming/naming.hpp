// Naming one PostScript Type 1 font: the cleartext header is read up to "eexec", seven of its
// keys are classified, and an XLFD name for the font as a scalable font is built.
#pragma once

#include <cstddef>
#include <string_view>

#include "field.hpp"
#include "reader.hpp"

namespace t1xlfd {

// The registry and encoding that t1xlfd names every font under: the last fields of its
// XLFD names.
inline constexpr std::string_view kHeaderEncoding = "iso8859-1";

// The XLFD part of a fonts.scale entry: "-foundry-family-weight-slant-width--0-0-0-0-
// spacing-0-iso8859-1", NUL-terminated. Six fields of at most 99 characters and the fixed
// text around them always fit.
inline constexpr std::size_t kXlfdSize = 6 * kFieldSize + 32;
struct XlfdName {
    char text[kXlfdSize];
    std::size_t length;
    std::size_t addStyleAt;  // offset of the '-' that opens the empty ADD_STYLE field
    // The header's /FullName, lower-cased, NUL-terminated: what tells apart the faces of
    // files that share a name.
    char fullName[kFieldSize];
};

// How the header is scanned. Both name every input alike; Exact reads every byte through
// the token readers, Fast passes over whole blocks of words that cannot be keys.
enum class Scan { Exact, Fast };

struct HeaderFields;

// Classifies the header values (header_keys.hpp) in place and writes the XLFD name.
void composeName(HeaderFields& fields, XlfdName& out);

// Reads the header from in up to the word "eexec" and names the font; a PFB's first
// segment header is passed over. False, with out unspecified, when the input ends first.
bool nameFont(ByteSource& in, XlfdName& out, Scan scan = Scan::Fast);

// Names the font read from fd, as t1xlfd names its standard input. readError is the errno
// of a failed read (the name is then false), else 0. Allocates nothing.
bool nameFontOnDescriptor(int fd, XlfdName& out, int& readError);

}  // namespace t1xlfd
