#include "standard_names.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace t1xlfd {
namespace {

#include "standard_widths.inc"

static_assert(std::size(kProbeGlyphs) == 3 * kProbesPerSet, "three probe sets");
constexpr MeasuredGlyphs kMeasured{std::span<const std::string_view>(kProbeGlyphs)};

constexpr bool contains(std::string_view text, std::string_view word) { return text.find(word) != text.npos; }

enum class WeightClass { Regular, Light, Bold, Other };

// A weight as t1xlfd spells it (the header's /Weight, lower-cased): "bold", "demibold",
// "bolditalic" (TeX Gyre Schola) are bold; "extrabold", "ultralight", "black", "thin" are
// neither bold nor regular; a slant word or none is regular.
WeightClass weightClass(std::string_view weight) {
    for (const std::string_view far : {"extra", "ultra", "black", "heavy", "thin", "hair"}) {
        if (contains(weight, far)) return WeightClass::Other;
    }
    if (contains(weight, "bold") || contains(weight, "demi")) return WeightClass::Bold;
    if (contains(weight, "light")) return WeightClass::Light;
    return WeightClass::Regular;
}

}  // namespace

std::span<const StandardFace> standardFaces() { return kStandardFaces; }

const MeasuredGlyphs& standardProbeGlyphs() { return kMeasured; }

namespace {

// |a - b|, computed in int64 and capped so that the differences of a probe set add up
// within int: a width far off is as far off as any.
int widthDifference(std::int32_t a, std::int32_t b) {
    constexpr std::int64_t kCap = std::numeric_limits<int>::max() / static_cast<std::int64_t>(kProbesPerSet + 1);
    return static_cast<int>(std::min(std::abs(std::int64_t{a} - std::int64_t{b}), kCap));
}

}  // namespace

namespace {

// The font's distance from the face, given up (not comparable) at the first glyph that
// takes a difference above maxDifference or the sum above maxSum: most faces are told
// apart by their first letters.
WidthDistance distanceWithin(const AdvanceWidths& widths, const StandardFace& face, int maxDifference, int maxSum) {
    WidthDistance distance;
    const std::size_t first = static_cast<std::size_t>(face.probes) * kProbesPerSet;
    for (std::size_t k = 0; k < kProbesPerSet; ++k) {
        if (!widths.known[first + k]) return {};
        const int difference = widthDifference(widths.width[first + k], face.widths[k]);
        distance.sum += difference;
        distance.max = std::max(distance.max, difference);
        if (difference > maxDifference || distance.sum > maxSum) return {};
    }
    distance.comparable = true;
    return distance;
}

}  // namespace

WidthDistance widthDistance(const AdvanceWidths& widths, const StandardFace& face) {
    constexpr int kNoLimit = std::numeric_limits<int>::max();
    return distanceWithin(widths, face, kNoLimit, kNoLimit);
}

bool metricCompatible(const WidthDistance& distance) {
    return distance.comparable && distance.sum <= kMeanWidthTolerance * static_cast<int>(kProbesPerSet) &&
           distance.max <= kMaxWidthTolerance;
}

bool styleFits(const StandardFace& face, std::string_view weight, std::string_view slant) {
    if ((face.slant == "r") != (slant == "r")) return false;
    const WeightClass font = weightClass(weight);
    if (face.weight == "bold" || face.weight == "demi") return font == WeightClass::Bold;
    return font == WeightClass::Regular || (face.weight == "light" && font == WeightClass::Light);
}

namespace {

// widthDistance(widths, face) when metricCompatible, else one not comparable, found
// without measuring past the first glyph that tells it.
WidthDistance compatibleWidths(const AdvanceWidths& widths, const StandardFace& face) {
    return distanceWithin(widths, face, kMaxWidthTolerance, kMeanWidthTolerance * static_cast<int>(kProbesPerSet));
}

}  // namespace

int standardFaceOf(const AdvanceWidths& widths, std::string_view weight, std::string_view slant,
                   WidthDistance* distance) {
    int best = -1;
    WidthDistance bestDistance;
    for (std::size_t i = 0; i < std::size(kStandardFaces); ++i) {
        const StandardFace& face = kStandardFaces[i];
        const WidthDistance candidate = compatibleWidths(widths, face);
        if (!candidate.comparable || !styleFits(face, weight, slant)) continue;
        if (best < 0 || candidate.sum < bestDistance.sum) {
            best = static_cast<int>(i);
            bestDistance = candidate;
        }
    }
    if (distance != nullptr) *distance = bestDistance;
    return best;
}

int standardFaceOfNamed(const AdvanceWidths& widths, std::string_view headerName, WidthDistance* distance) {
    return standardFaceOf(widths, xlfdField(headerName, 2), xlfdField(headerName, 3), distance);
}

std::string_view xlfdField(std::string_view name, std::size_t index) {
    std::size_t at = 0;
    for (std::size_t k = 0; k <= index; ++k) {
        if (at >= name.size() || name[at] != '-') return {};
        const std::size_t next = name.find('-', at + 1);
        if (k == index) return name.substr(at + 1, (next == name.npos ? name.size() : next) - at - 1);
        if (next == name.npos) return {};
        at = next;
    }
    return {};
}

std::string widthsOff(int sum, int max) {
    char mean[16];
    std::snprintf(mean, sizeof mean, "%.2f", sum / static_cast<double>(kProbesPerSet));
    return std::string(mean) + " units off on average, " + std::to_string(max) + " at most";
}

ExtraName standardName(const StandardFace& face, std::string_view headerName, std::size_t addStyleAt,
                       const WidthDistance* distance) {
    std::string xlfd = "-adobe-";
    for (const std::string_view field : {face.family, face.weight, face.slant}) {
        xlfd += field;
        xlfd += '-';
    }
    xlfd += face.setWidth;
    xlfd += headerName.substr(std::min(addStyleAt, headerName.size()));
    std::string why;
    if (distance != nullptr) {
        constexpr std::string_view kSetNames[] = {"Latin letters", "Greek letters of Symbol", "first dingbats"};
        why = "metric-compatible with " + std::string(face.postScriptName) + ": the widths of its " +
              std::to_string(kProbesPerSet) + " " + std::string(kSetNames[static_cast<std::size_t>(face.probes)]) +
              " are Adobe's, " + widthsOff(distance->sum, distance->max);
    }
    return extraName(xlfd, std::move(why));
}

}  // namespace t1xlfd
