// The X names of the 35 standard PostScript fonts, for the fonts made to their metrics.
// Programs still ask for Times, Helvetica, Courier, ... by the names X has always given
// them (-adobe-times-medium-r-normal--0-0-0-0-p-0-iso8859-1); the fonts installed today
// are clones under other names (URW's Nimbus Roman, TeX Gyre Termes, t1-cyrillic's Free
// Times). A font answers to a standard face's name when it is metric-compatible with it:
// its advance widths of the face's 52 probe glyphs (the Latin letters; Symbol's Greek
// letters; the first 52 dingbats) are those of Adobe's AFM file, within kMeanWidthTolerance
// units on average and kMaxWidthTolerance each. Its name is not looked at. Where widths
// cannot tell faces apart (Helvetica and Helvetica-Oblique, the four Courier faces), the
// font's own weight and slant pick the face. docs/standard-names.md tells why.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "advance_widths.hpp"
#include "entries.hpp"

namespace t1xlfd {

enum class ProbeSet : std::uint8_t { Latin, Symbol, Dingbats };
inline constexpr std::size_t kProbesPerSet = 52;

struct StandardFace {
    std::string_view postScriptName;  // "Times-Roman"
    // The X name's fields, as X has always spelled them: "times", "medium", "r", "normal".
    std::string_view family, weight, slant, setWidth;
    ProbeSet probes;
    std::array<std::int16_t, kProbesPerSet> widths;  // of the set's glyphs, in AFM units
};

// Measured on the installed fonts (docs/standard-names.md): the clones of the standard
// fonts differ by at most 1.3 units on average and 22 at most (t1-cyrillic's Free Times,
// some capitals), other fonts by 11 units on average or more.
inline constexpr int kMeanWidthTolerance = 4;
inline constexpr int kMaxWidthTolerance = 40;

std::span<const StandardFace> standardFaces();

// The glyphs the whole-font reader measures for this: the three probe sets one after the
// other, slot = set * kProbesPerSet + index.
const MeasuredGlyphs& standardProbeGlyphs();

// How the font's widths compare with a face's: comparable when it has every probe glyph
// with a width; the sum and the largest of the differences.
struct WidthDistance {
    bool comparable = false;
    int sum = 0;
    int max = 0;
};
WidthDistance widthDistance(const AdvanceWidths& widths, const StandardFace& face);
bool metricCompatible(const WidthDistance& distance);

// Whether a font of this weight and slant (its header name's fields) can stand for the
// face: a regular weight (medium, regular, roman, book, normal, ..., and light for a light
// face) for the faces of weight medium, book and light; a weight with "bold" or "demi" for
// bold and demi faces (not extra-, ultra-); slant r for an upright face, any other for a
// slanted one.
bool styleFits(const StandardFace& face, std::string_view weight, std::string_view slant);

// The index of the face the font answers to, -1 for none: of the metric-compatible faces
// its style fits, the nearest in widths, the first in the table among equals. distance, when
// given, gets the font's widthDistance from that face (not comparable for none).
int standardFaceOf(const AdvanceWidths& widths, std::string_view weight, std::string_view slant,
                   WidthDistance* distance = nullptr);
// The same with the weight and slant of the font's header name, as t1xlfd gives it.
int standardFaceOfNamed(const AdvanceWidths& widths, std::string_view headerName, WidthDistance* distance = nullptr);

// The face's name for the font named headerName (ADD_STYLE opening at addStyleAt): foundry
// adobe, the face's family, weight, slant and set width, then the font's own fields from
// ADD_STYLE on (its spacing, iso8859-1), as IndexEntries takes extra names. With the
// font's distance from the face, its why says it: "metric-compatible with Times-Roman: the
// widths of its 52 Latin letters are Adobe's, 0.00 units off on average, 0 at most".
ExtraName standardName(const StandardFace& face, std::string_view headerName, std::size_t addStyleAt,
                       const WidthDistance* distance = nullptr);

// How far a font's widths are from a face's, of the sum and the largest of the differences:
// "1.31 units off on average, 22 at most".
std::string widthsOff(int sum, int max);

// The XLFD field `index` (0: foundry) of a name that begins with '-', "" when it has fewer.
std::string_view xlfdField(std::string_view name, std::size_t index);

}  // namespace t1xlfd
