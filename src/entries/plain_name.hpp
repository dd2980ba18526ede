// Which file of a shared name keeps the plain name: the most ordinary face of the name.
// Files share a name where their headers say no more than the name does: cm-super's 70
// files of "--computer modern-medium-r-normal--0-0-0-0-p-0" are Computer Modern Roman,
// Dunhill, Fibonacci, Funny, Caps and Small Caps and Typewriter, each in up to 14 design
// sizes, and among the files of a SliTeX name are "Invisible" fonts, whose glyphs draw
// nothing. The plain name goes to the file whose /FullName adds the fewest words to what
// the name itself says; then, where the /FontName (or the file name) ends in a design size
// (SFRM1000, LMRoman10, cmr10), the size nearest 10 pt; then the fewest letters in the
// words added (cmr10 before cmcsc10, whose /FullName is its /FontName); then the file name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace t1xlfd {

// Which words the rank reads. Header: as the index has always ranked the files of a header
// name. Usual, with the usual names (usual_name.hpp): the words of the regular weight
// ("Regular", "Book", "Roman", "Normal", "Plain", "Standard") add nothing, whatever the
// name's weight, but "Medium" adds a word (Inter, IBM Plex and Chivo have a Medium heavier
// than their Regular, and all are "medium" by the header rules); where /FullName is
// missing, the words of /FontName after its '-' stand for it (Source Code Pro's
// SourceCodePro-Black adds "black", its Regular nothing); and the design size is read also from the end of the
// whole /FontName (MnSymbol-Bold5, ...-OT1-10).
enum class RankRules { Header, Usual };

// How ordinary a file of a shared name is: the less in each, in this order, the more.
struct PlainNameRank {
    std::uint8_t addedWords = 0;    // words of /FullName that the name does not say
    std::uint8_t addedLetters = 0;  // their letters, at most 255
    std::uint16_t designSize = 0;   // in hundredths of a point, or kNoDesignSize
};

inline constexpr std::uint16_t kNoDesignSize = 0xFFFF;  // ranks after every size

// The rank of a file named xlfd (as t1xlfd names it; ADD_STYLE opens at addStyleAt), with
// the lower-cased /FullName and the /FontName of its header. Allocates nothing.
PlainNameRank plainNameRank(std::string_view xlfd, std::size_t addStyleAt, std::string_view fullName,
                            std::string_view fontName, std::string_view file, RankRules rules = RankRules::Header);

// The design size that a /FontName (or else a file name's stem) ends in, before any '-', in
// hundredths of a point: two digits at most are points (cmr10, LMRoman10-Regular), four
// are hundredths (cm-super's SFRM1000, SFRM0500, SFRM1095); else kNoDesignSize. With the
// usual rules, digits at the very end of the name come first: MnSymbol-Bold5 is 5 pt,
// LMRoman10-Bold10 and XYZ-OT1-10 are 10 pt.
std::uint16_t designSize(std::string_view fontName, std::string_view file, RankRules rules = RankRules::Header);

// Whether a is the more ordinary; false for equals, which the file name then orders.
bool moreOrdinary(const PlainNameRank& a, const PlainNameRank& b);

// Why a file of this rank keeps the plain name, told by the first of the steps above in
// which it beats the rank of the next file of the name: "of the files whose /FullName adds
// as few words (none), its design size (10 pt) is the nearest to 10 pt".
std::string plainNameReason(const PlainNameRank& rank, const PlainNameRank& next);

}  // namespace t1xlfd
