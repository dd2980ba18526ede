// The keys FreeType's Type 1 loader loads as fields (t1tokens.h, read by psobjs.c's
// ps_parser_load_field and ps_parser_load_field_table) and the callbacks of t1load.c for
// /FontMatrix and the multiple master keys: nothing of their values is reported, but each
// check that makes FT_New_Face refuse a font is made here, in FreeType 2.12's order, and
// the parser is left where FreeType leaves it. The checks, each named where it is made:
//
//   ps_parser_load_field (every field):
//     F1  the key has no value up to the end of the dictionary, or a string, procedure or
//         array that does not end (ps_parser_to_token gives no token)
//     F2  an array ("[...]" or "{...}") where one value is loaded, unless the font is a
//         multiple master one by then and the field is of /FontInfo, /Private or /FontBBox
//     F3  /version, /Notice, /FullName, /FamilyName, /Weight, /FontName: a value that is
//         neither a string nor a name (a number, a bare word), or any array but an empty one
//     F4  /FontBBox: fewer than 4 numbers (or anything that is no number before them); of a
//         multiple master font, an array of 4 arrays of one number for each design
//   ps_parser_load_field_table (/BlueValues, /StdHW, ... /DesignVector):
//     T1  a value that is no array is passed over; each element loaded as a number, F1-F2
//   t1_parse_font_matrix:
//     M1  fewer than 6 numbers (or anything that is no number before the sixth)
//     M2  the vertical scale (the fourth number) is zero
//     M3  the matrix, scaled to a vertical scale of 1, fails FT_Matrix_Check (not
//         invertible, or too far from it)
//   the multiple master callbacks, and the face's record they fill (t1_allocate_blend):
//     B1  /BlendAxisTypes, /BlendDesignMap: an array of 1 to 4 axes (anything but an
//         array is passed over); an axis type that is "/" alone
//     B2  /BlendDesignPositions, /WeightVector: an array of 1 to 16 designs; each design an
//         array of as many axes (1 to 4) as the first
//     B3  /BlendDesignMap: each axis an array of 1 to 20 points, one map per axis in all
//     B4  a count of designs or axes that differs from one stated before
//   T1_Open_Face, once both dictionaries are read:
//     O1  a multiple master font it keeps (2^axes designs, a weight vector, design
//         positions, a map for every axis) whose /BuildCharArray holds something that is
//         no number: its length, -1 as an unsigned int, is too large to allocate
//   Past T1_Open_Face, T1_Face_Init (the charmaps), the hinter's globals of the size that
//   FT_Open_Face creates and FT_Open_Face itself fail only where memory runs out, which
//   depends on the machine and is not mirrored.
#include <array>
#include <climits>
#include <string_view>

#include "loader.hpp"
#include "ps_values.hpp"

namespace t1xlfd {

// The kind of value, as far as it decides a check: numbers and booleans are never refused.
enum class FieldType { Number, String, Key, BBox, NumberTable };
// The record a field is loaded into (FreeType's T1_FIELD_LOCATION_*): those of /FontInfo,
// /Private and /FontBBox take one value for each design of a multiple master font.
enum class Location { FontInfo, FontExtra, Private, BBox, FontDict, Face, Blend };

struct FieldRow {
    std::string_view name;
    FieldType type;
    Location location;
    FieldDict dict;
    int arrayMax;  // tables: the elements loaded, the rest passed over
};

namespace {

// t1tokens.h, in its order.
constexpr FieldRow kFields[] = {
    {"version", FieldType::String, Location::FontInfo, FieldDict::FontDict, 0},
    {"Notice", FieldType::String, Location::FontInfo, FieldDict::FontDict, 0},
    {"FullName", FieldType::String, Location::FontInfo, FieldDict::FontDict, 0},
    {"FamilyName", FieldType::String, Location::FontInfo, FieldDict::FontDict, 0},
    {"Weight", FieldType::String, Location::FontInfo, FieldDict::FontDict, 0},
    {"ItalicAngle", FieldType::Number, Location::FontInfo, FieldDict::FontDict, 0},
    {"isFixedPitch", FieldType::Number, Location::FontInfo, FieldDict::FontDict, 0},
    {"UnderlinePosition", FieldType::Number, Location::FontInfo, FieldDict::FontDict, 0},
    {"UnderlineThickness", FieldType::Number, Location::FontInfo, FieldDict::FontDict, 0},
    {"FSType", FieldType::Number, Location::FontExtra, FieldDict::FontDict, 0},
    {"UniqueID", FieldType::Number, Location::Private, FieldDict::Both, 0},
    {"lenIV", FieldType::Number, Location::Private, FieldDict::Private, 0},
    {"LanguageGroup", FieldType::Number, Location::Private, FieldDict::Private, 0},
    {"password", FieldType::Number, Location::Private, FieldDict::Private, 0},
    {"BlueScale", FieldType::Number, Location::Private, FieldDict::Private, 0},
    {"BlueShift", FieldType::Number, Location::Private, FieldDict::Private, 0},
    {"BlueFuzz", FieldType::Number, Location::Private, FieldDict::Private, 0},
    {"BlueValues", FieldType::NumberTable, Location::Private, FieldDict::Private, 14},
    {"OtherBlues", FieldType::NumberTable, Location::Private, FieldDict::Private, 10},
    {"FamilyBlues", FieldType::NumberTable, Location::Private, FieldDict::Private, 14},
    {"FamilyOtherBlues", FieldType::NumberTable, Location::Private, FieldDict::Private, 10},
    {"StdHW", FieldType::NumberTable, Location::Private, FieldDict::Private, 1},
    {"StdVW", FieldType::NumberTable, Location::Private, FieldDict::Private, 1},
    {"MinFeature", FieldType::NumberTable, Location::Private, FieldDict::Private, 2},
    {"StemSnapH", FieldType::NumberTable, Location::Private, FieldDict::Private, 12},
    {"StemSnapV", FieldType::NumberTable, Location::Private, FieldDict::Private, 12},
    {"ExpansionFactor", FieldType::Number, Location::Private, FieldDict::Private, 0},
    {"ForceBold", FieldType::Number, Location::Private, FieldDict::Private, 0},
    {"FontName", FieldType::Key, Location::FontDict, FieldDict::FontDict, 0},
    {"PaintType", FieldType::Number, Location::FontDict, FieldDict::FontDict, 0},
    {"FontType", FieldType::Number, Location::FontDict, FieldDict::FontDict, 0},
    {"StrokeWidth", FieldType::Number, Location::FontDict, FieldDict::FontDict, 0},
    {"FontBBox", FieldType::BBox, Location::BBox, FieldDict::FontDict, 0},
    {"NDV", FieldType::Number, Location::Face, FieldDict::Private, 0},
    {"CDV", FieldType::Number, Location::Face, FieldDict::Private, 0},
    {"DesignVector", FieldType::NumberTable, Location::Blend, FieldDict::FontDict, 16},
};

// FreeType's limits of a multiple master font (t1tables.h).
constexpr int kMaxDesigns = 16;
constexpr int kMaxAxes = 4;
constexpr int kMaxMapPoints = 20;
// ps_parser_load_field_table keeps this many elements of an array.
constexpr int kMaxTableElements = 32;

// A key loaded: FreeType's parse_dict sets the parser's error to the loader's result, so
// an error left by a token read inside is cleared.
bool succeed(Parser& p) {
    p.error = false;
    return true;
}

// How many values a field takes from an array (FreeType's max_objects): one for each design
// of a multiple master font, for the records that have one each; else none (an array fails).
int valuesFromAnArray(const Loader& l, Location location) {
    const bool designs = l.blend.exists && l.blend.designs > 0;
    switch (location) {
        case Location::FontInfo:
        case Location::Private:
        case Location::BBox:
            return designs ? static_cast<int>(l.blend.designs) : 0;
        default:
            return 0;
    }
}

// /FontBBox, after its token (F4). FreeType looks at the first token inside the value for
// an array: the multiple master form.
bool loadBBox(Loader& l, Parser& p, const Token& token, int fromArray) {
    Token inner;
    {
        const Offset after = p.cur;
        NarrowedLimit inside(p, token.limit - 1);
        p.cur = token.start + 1;
        inner = toToken(p);
        p.cur = after;
    }
    std::array<Fixed, 4 * kMaxDesigns> values{};
    const Offset after = p.cur;
    bool ok = true;
    if (inner.type == TokenType::Array) {
        if (fromArray == 0) return fail(l, p, reason::kFontBBoxNotFourNumbers);  // F2
        NarrowedLimit inside(p, token.limit - 1);
        Offset cur = token.start + 1;
        skipSpaces(p, cur);
        for (int i = 0; i < 4 && ok; ++i) {
            const int read = toFixedArray(p, cur, fromArray, values.data(), 0);
            ok = read >= fromArray;
            skipSpaces(p, cur);
        }
    } else {
        NarrowedLimit inside(p, token.limit);
        Offset cur = token.start;
        skipSpaces(p, cur);
        ok = toFixedArray(p, cur, 4, values.data(), 0) >= 4;
    }
    p.cur = after;
    return ok || fail(l, p, reason::kFontBBoxNotFourNumbers);
}

// FreeType's ps_parser_load_field for one field of the given type, from the cursor: F1-F4.
bool loadField(Loader& l, Parser& p, FieldType type, int fromArray, bool isLenIV) {
    const Token token = toToken(p);
    if (token.type == TokenType::None) return fail(l, p, reason::kValueMissing);  // F1
    if (type == FieldType::BBox) return loadBBox(l, p, token, fromArray);
    const bool array = token.type == TokenType::Array;
    if (array && fromArray == 0) return fail(l, p, reason::kArrayForOneValue);  // F2
    // The values stand inside the brackets of an array.
    NarrowedLimit inside(p, array ? token.limit - 1 : token.limit);
    Offset cur = array ? token.start + 1 : token.start;
    skipSpaces(p, cur);
    if (type == FieldType::String || type == FieldType::Key) {
        // F3: an empty array passes, having nothing to load.
        const bool loadable = token.type == TokenType::String || token.type == TokenType::Key;
        if (cur < p.limit() && !loadable) return fail(l, p, reason::kNotStringOrName);
    } else if (isLenIV && !array) {
        // From an array, the values go to the designs' private dictionaries, not the font's.
        l.lenIV = convToInt(p, cur);
    }
    return true;
}

// FreeType's ps_parser_load_field_table: T1.
bool loadFieldTable(Loader& l, Parser& p, const FieldRow& field, int fromArray) {
    std::array<Token, kMaxTableElements> elements;
    int count = toTokenArray(p, elements.data(), kMaxTableElements);
    if (count < 0) return true;  // no array: FreeType passes it over
    if (count > field.arrayMax) count = field.arrayMax;
    const Offset after = p.cur;
    for (int i = 0; i < count; ++i) {
        const Token& element = elements[static_cast<std::size_t>(i)];
        NarrowedLimit inside(p, element.limit);
        p.cur = element.start;
        if (!loadField(l, p, FieldType::Number, fromArray, false)) return false;
    }
    p.cur = after;
    return true;
}

// FreeType's t1_allocate_blend, as far as it can fail: B4.
bool allocateBlend(Loader& l, unsigned designs, unsigned axes) {
    Loader::Blend& blend = l.blend;
    blend.exists = true;
    if (designs > 0) {
        if (blend.designs == 0)
            blend.designs = designs;
        else if (blend.designs != designs)
            return false;
    }
    if (axes > 0) {
        if (blend.axes != 0 && blend.axes != axes) return false;
        blend.axes = axes;
    }
    return true;
}

// The elements of the array token that begins at token, read within it.
int elementsOf(Parser& p, const Token& token, Token* out, int max) {
    NarrowedLimit inside(p, token.limit);
    p.cur = token.start;
    return toTokenArray(p, out, max);
}

}  // namespace

const FieldRow* findField(Parser& p, Offset from, Offset len) {
    for (const FieldRow& row : kFields) {
        if (static_cast<Offset>(row.name.size()) == len && tokenIs(p, from, row.name)) return &row;
    }
    return nullptr;
}

FieldDict dictOf(const FieldRow& field) { return field.dict; }

bool parseField(Loader& l, Parser& p, const FieldRow& field) {
    // Into the multiple master record: only once there is one (FreeType's "ignoring
    // keyword which is not valid at this point").
    if (field.location == Location::Blend && !l.blend.exists) return true;
    const int fromArray = valuesFromAnArray(l, field.location);
    const bool ok = field.type == FieldType::NumberTable
                        ? loadFieldTable(l, p, field, fromArray)
                        : loadField(l, p, field.type, fromArray, field.name == "lenIV");
    return ok && succeed(p);
}

// M1-M3.
bool parseFontMatrix(Loader& l, Parser& p) {
    std::array<Fixed, 6> m{};
    skipSpaces(p);
    // Read scaled by 1000, so that the usual 0.001 is 1.0.
    if (toFixedArray(p, p.cur, 6, m.data(), 3) < 6) return fail(l, p, reason::kFontMatrixNotSixNumbers);
    const Fixed scale = m[3] < 0 ? -m[3] : m[3];
    if (scale == 0) return fail(l, p, reason::kFontMatrixSingular);
    constexpr Fixed kOne = 0x10000;
    if (scale != kOne) {
        for (const std::size_t i : {0u, 1u, 2u, 4u, 5u}) m[i] = divFix(m[i], scale);
        m[3] = m[3] < 0 ? -kOne : kOne;
    }
    // [xx yx xy yy tx ty]
    if (!matrixIsUsable(m[0], m[2], m[1], m[3])) return fail(l, p, reason::kFontMatrixSingular);
    return succeed(p);
}

// B1, B4.
bool parseBlendAxisTypes(Loader& l, Parser& p) {
    std::array<Token, kMaxAxes> axes;
    const int count = toTokenArray(p, axes.data(), kMaxAxes);
    if (count < 0) return succeed(p);
    if (count == 0 || count > kMaxAxes || !allocateBlend(l, 0, static_cast<unsigned>(count)))
        return fail(l, p, reason::kBadMultipleMaster);
    for (int i = 0; i < count; ++i) {
        const Token& axis = axes[static_cast<std::size_t>(i)];
        const Offset start = p.at(axis.start) == '/' ? axis.start + 1 : axis.start;
        if (axis.limit == start) return fail(l, p, reason::kBadMultipleMaster);
    }
    return succeed(p);
}

// B2, B4.
bool parseBlendDesignPositions(Loader& l, Parser& p) {
    std::array<Token, kMaxDesigns> designs;
    const int count = toTokenArray(p, designs.data(), kMaxDesigns);
    if (count < 0) return succeed(p);
    if (count == 0 || count > kMaxDesigns) return fail(l, p, reason::kBadMultipleMaster);
    const Offset after = p.cur;
    int axesEach = 0;
    for (int d = 0; d < count; ++d) {
        std::array<Token, kMaxAxes> axes;
        const int n = elementsOf(p, designs[static_cast<std::size_t>(d)], axes.data(), kMaxAxes);
        if (d == 0) {
            if (n <= 0 || n > kMaxAxes) return fail(l, p, reason::kBadMultipleMaster);
            axesEach = n;
            if (!allocateBlend(l, static_cast<unsigned>(count), static_cast<unsigned>(n)))
                return fail(l, p, reason::kBadMultipleMaster);
        } else if (n != axesEach) {
            return fail(l, p, reason::kBadMultipleMaster);
        }
    }
    p.cur = after;
    l.blend.designPositions = true;
    return succeed(p);
}

// B1, B3, B4.
bool parseBlendDesignMap(Loader& l, Parser& p) {
    std::array<Token, kMaxAxes> axes;
    const int count = toTokenArray(p, axes.data(), kMaxAxes);
    if (count < 0) return succeed(p);
    if (count == 0 || count > kMaxAxes) return fail(l, p, reason::kBadMultipleMaster);
    const Offset after = p.cur;
    if (!allocateBlend(l, 0, static_cast<unsigned>(count))) return fail(l, p, reason::kBadMultipleMaster);
    for (int a = 0; a < count; ++a) {
        std::array<Token, kMaxMapPoints> points;
        const int n = elementsOf(p, axes[static_cast<std::size_t>(a)], points.data(), kMaxMapPoints);
        bool& mapped = l.blend.designMap[static_cast<std::size_t>(a)];
        if (n <= 0 || n > kMaxMapPoints || mapped) return fail(l, p, reason::kBadMultipleMaster);
        mapped = true;
    }
    p.cur = after;
    return succeed(p);
}

// B2, B4.
bool parseWeightVector(Loader& l, Parser& p) {
    std::array<Token, kMaxDesigns> designs;
    const int count = toTokenArray(p, designs.data(), kMaxDesigns);
    if (count < 0) return succeed(p);
    if (count == 0 || count > kMaxDesigns) return fail(l, p, reason::kBadMultipleMaster);
    if (!l.blend.exists || l.blend.designs == 0) {
        allocateBlend(l, static_cast<unsigned>(count), 0);
    } else if (l.blend.designs != static_cast<unsigned>(count)) {
        return fail(l, p, reason::kBadMultipleMaster);
    }
    l.blend.weightVector = true;
    return succeed(p);
}

// Only its length is kept, for O1.
bool parseBuildCharArray(Loader& l, Parser& p) {
    skipSpaces(p);
    l.blend.buildCharLength = static_cast<unsigned>(toFixedArray(p, p.cur, 0, nullptr, 0));
    return succeed(p);
}

// O1: the blend T1_Open_Face keeps, and the allocation of its BuildCharArray.
const char* blendProblem(const Loader& l) {
    const Loader::Blend& blend = l.blend;
    if (!blend.exists) return nullptr;
    bool kept = blend.axes < 32 && blend.designs == (1u << blend.axes) && blend.designs != 0 && blend.axes != 0 &&
                blend.weightVector && blend.designPositions;
    for (unsigned axis = 0; kept && axis < blend.axes; ++axis) kept = blend.designMap[axis];
    // FreeType allocates an array of FT_Fixed (8 bytes) and refuses more than INT_MAX bytes.
    constexpr unsigned long kMostEntries = INT_MAX / sizeof(Fixed);
    if (kept && blend.buildCharLength > kMostEntries) return reason::kBadBuildCharArray;
    return nullptr;
}

}  // namespace t1xlfd
