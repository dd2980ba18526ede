// The usual name's rules. The header rules (naming.cpp) name a face by substrings of its
// words and by the header's own spelling of its weight; X's clients ask for a fixed
// vocabulary instead. Each table row below turns a word of the font into that vocabulary,
// and each comment names the fonts whose quirk the row is for.
#include "usual_name.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "ascii.hpp"
#include "filter.hpp"
#include "header_keys.hpp"
#include "ps_chars.hpp"
#include "vocabulary.hpp"

namespace t1xlfd {
namespace {

// ---- The vocabulary -------------------------------------------------------------------

struct UsualWord {
    std::string_view word;   // lower-cased, as the words of a font are read (splitWords)
    std::string_view value;  // the usual field
};

// Weights, one spelling each (the header rules' own spellings where they have one:
// demibold, extralight).
inline constexpr UsualWord kUsualWeights[] = {
    // X's regular weight is medium; fonts call it Regular (URW, TeX Gyre, Fira), Book (DejaVu,
    // URW Gothic, Fira's lighter regular), Roman (P052, C059), Normal (IBM Plex, cm-super),
    // Plain (prodint), Standard (Old Standard's /Weight), Medium (Computer Modern).
    {"regular", "medium"},
    {"book", "medium"},
    {"roman", "medium"},
    {"normal", "medium"},
    {"plain", "medium"},
    {"standard", "medium"},
    {"medium", "medium"},
    {"thin", "thin"},
    // "Extra-Light", "Extra Light" (Inter, Noto) beside "ExtraLight" (Fira, IBM Plex).
    {"extralight", "extralight"},
    {"ultralight", "ultralight"},  // Fira Sans has both an UltraLight and an ExtraLight
    {"light", "light"},
    {"semilight", "semilight"},  // Cascadia Code
    // "Semi Bold", "Semi-bold" (Inter), "SemiBold" (IBM Plex), "Demi" (URW), as the header
    // rules spell Semibold and Demi.
    {"demibold", "demibold"},
    {"semibold", "demibold"},
    {"demi", "demibold"},
    {"semi", "demibold"},
    {"bold", "bold"},
    {"boldface", "bold"},
    {"extrabold", "extrabold"},  // "Extra Bold" (Cantarell, Inter), "Extra-bold"
    {"ultrabold", "ultrabold"},
    {"heavy", "heavy"},
    {"heavyface", "heavy"},
    {"black", "black"},
    {"extrablack", "extrablack"},
    {"ultrablack", "ultrablack"},
    {"ultra", "ultra"},
    {"super", "super"},
};

// The words of X's regular weight that a /FullName adds nothing with (plain_name.hpp):
// the rows of kUsualWeights above "medium", which itself names a weight of its own in the
// families that have both (Inter, IBM Plex, Chivo, Source Code Pro: Medium is heavier).
inline constexpr std::size_t kRegularWeightWords = 6;
static_assert(kUsualWeights[kRegularWeightWords].word == "medium");

// Slants. XLFD has r (roman), i (italic), o (oblique) and ro (reverse oblique).
inline constexpr UsualWord kUsualSlants[] = {
    {"italic", "i"},
    {"cursive", "i"},
    {"kursiv", "i"},
    {"inclined", "i"},
    {"oblique", "o"},
    {"obl", "o"},
    {"slanted", "o"},
    {"slant", "o"},
    // The Amici, Auriocus, Jana and Lukas fonts: /Weight (ReverseOblique), file names in Rslant.
    {"reverseoblique", "ro"},
};

// A slant said only in the /FontName, where nothing else names the face: Source Code Pro,
// Source Sans and Source Serif have no /FullName and end their italics in "It".
inline constexpr UsualWord kFontNameSlants[] = {
    {"it", "i"},
};

// Set widths, as whole words: the header rules search for " cond", " cn" and " sans" in the
// whole /FullName, and the last found wins, so "DejaVu Sans Condensed" and "IBM Plex Sans
// Condensed" come out "sans".
inline constexpr UsualWord kUsualWidths[] = {
    {"condensed", "condensed"},
    {"cond", "condensed"},
    {"cn", "condensed"},
    {"semicondensed", "semicondensed"},
    {"semicond", "semicondensed"},  // Antykwa Półtawskiego's "SemiCond"
    {"extracondensed", "extracondensed"},
    {"ultracondensed", "ultracondensed"},
    {"narrow", "narrow"},  // Nimbus Sans Narrow, Helvetica Narrow
    {"compressed", "compressed"},
    {"extracompressed", "extracompressed"},
    {"extended", "extended"},
    {"expanded", "expanded"},
    {"expd", "expanded"},  // Antykwa Półtawskiego's "Expd"
    {"semiexpanded", "semiexpanded"},
    {"semiexpd", "semiexpanded"},
    {"extraexpanded", "extraexpanded"},
    {"extraextended", "extraextended"},
    {"wide", "wide"},
};

// What kUsualNameSize allows for: "-FOUNDRY-FAMILY-WEIGHT-SLANT-WIDTH--0-0-0-0-SPACING-0-
// iso8859-1", the family and the spacing a field each.
template <std::size_t N>
constexpr std::size_t longestValue(const UsualWord (&table)[N]) {
    std::size_t longest = 0;
    for (const UsualWord& row : table) longest = std::max(longest, row.value.size());
    return longest;
}
constexpr std::size_t longestFoundry() {
    std::size_t longest = 0;
    for (const Pair* row = mapFoundry; row->key != nullptr; ++row)
        longest = std::max(longest, std::string_view(row->value).size());
    return longest;
}
static_assert(longestValue(kUsualWeights) <= 15 && longestValue(kUsualSlants) <= 2 &&
              longestValue(kFontNameSlants) <= 2 && longestValue(kUsualWidths) <= 15 && longestFoundry() <= 10);
static_assert(kUsualNameSize > 1 + 10 + 1 + kFieldMax + 1 + 15 + 1 + 2 + 1 + 15 + 10 + kFieldMax + 3 + 9);

constexpr std::string_view kRegular = "medium";
constexpr std::string_view kUpright = "r";
constexpr std::string_view kItalic = "i";
constexpr std::string_view kNormalWidth = "normal";

// ---- Reading the header values ----------------------------------------------------------

enum class ValueKind { String, Name, Word };

struct ValueKey {
    std::string_view key;  // after its '/'
    char (HeaderValues::*field)[kFieldSize];
    ValueKind kind;
};

// The key of kHeaderKeys that fills the header field, after its '/'.
constexpr std::string_view keyOf(char (HeaderFields::*field)[kFieldSize]) {
    for (const HeaderKey& key : kHeaderKeys) {
        if (key.field == field) return key.word.substr(1);
    }
    return {};
}

// The keys the usual name reads, as kHeaderKeys spells them, each with the value it fills
// and how that value reads.
inline constexpr ValueKey kValueKeys[] = {
    {keyOf(&HeaderFields::notice), &HeaderValues::notice, ValueKind::String},
    {keyOf(&HeaderFields::fullName), &HeaderValues::fullName, ValueKind::String},
    {keyOf(&HeaderFields::familyName), &HeaderValues::familyName, ValueKind::String},
    {keyOf(&HeaderFields::fontName), &HeaderValues::fontName, ValueKind::Name},
    {keyOf(&HeaderFields::weigth), &HeaderValues::weight, ValueKind::String},
    {keyOf(&HeaderFields::italic), &HeaderValues::italicAngle, ValueKind::Word},
    {keyOf(&HeaderFields::fixed), &HeaderValues::fixedPitch, ValueKind::Word},
};
static_assert(std::none_of(std::begin(kValueKeys), std::end(kValueKeys),
                           [](const ValueKey& key) { return key.key.empty(); }),
              "every value key is a header key");

// Whether a byte, lower-cased, starts a key of kValueKeys.
constexpr std::array<bool, 256> makeValueKeyInitials() {
    std::array<bool, 256> initials{};
    for (const ValueKey& key : kValueKeys) initials[static_cast<unsigned char>(asciiLower(key.key[0]))] = true;
    return initials;
}
inline constexpr auto kValueKeyInitials = makeValueKeyInitials();

constexpr bool isOctalDigit(unsigned char c) { return c >= '0' && c <= '7'; }

// Appends c to the field of length n, while it has room.
void put(char* field, std::size_t& n, char c) {
    if (n < static_cast<std::size_t>(kFieldMax)) field[n++] = c;
}

// The literal string at text[at] == '(' decoded into field, as PostScript reads it: \n \r
// \t \b \f \\ \( \), one to three octal digits, a backslash before a line end joins the
// lines, and before any other byte stands for that byte. Balanced parentheses are kept.
// Returns the offset past the closing ')', or the end.
std::size_t decodeString(std::span<const unsigned char> text, std::size_t at, char* field, std::size_t& n,
                         bool& escaped) {
    int depth = 1;
    for (++at; at < text.size();) {
        const unsigned char c = text[at++];
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) return at;
        if (c != '\\') {
            put(field, n, static_cast<char>(c));
            continue;
        }
        if (at == text.size()) break;
        escaped = true;
        const unsigned char e = text[at++];
        switch (e) {
            case 'n':
                put(field, n, '\n');
                break;
            case 'r':
                put(field, n, '\r');
                break;
            case 't':
                put(field, n, '\t');
                break;
            case 'b':
                put(field, n, '\b');
                break;
            case 'f':
                put(field, n, '\f');
                break;
            case '\r':
                if (at < text.size() && text[at] == '\n') ++at;
                break;
            case '\n':
                break;
            default:
                if (isOctalDigit(e)) {
                    unsigned value = e - '0';
                    for (int k = 1; k < 3 && at < text.size() && isOctalDigit(text[at]); ++k)
                        value = value * 8 + (text[at++] - '0');
                    put(field, n, static_cast<char>(value & 0xFF));
                } else {
                    put(field, n, static_cast<char>(e));
                }
        }
    }
    return at;
}

bool holdsNoText(const char* text, std::size_t n) {
    return std::all_of(text, text + n, [](char c) { return c == ' '; });
}

// Reads the value of key after offset at; the offset past it.
std::size_t readValue(std::span<const unsigned char> text, std::size_t at, const ValueKey& key, HeaderValues& values) {
    while (at < text.size() && isSpace(text[at])) ++at;
    if (at >= text.size()) return at;
    char value[kFieldSize];
    std::size_t n = 0;
    std::size_t end = at;
    bool escaped = false;
    if (key.kind == ValueKind::String) {
        if (text[at] != '(') return at;  // as the header rules: only a string sets the field
        end = decodeString(text, at, value, n, escaped);
        if (holdsNoText(value, n)) return end;  // an empty string leaves the value before
        // Sticky: a value replaced later only costs the longer way.
        if (key.field == &HeaderValues::familyName || key.field == &HeaderValues::fullName)
            values.namesEscaped = values.namesEscaped || escaped;
    } else {
        if (key.kind == ValueKind::Name) {
            if (text[at] != '/') return at;
            ++at;
        }
        for (end = at; end < text.size() && !isDelim(text[end]); ++end) put(value, n, static_cast<char>(text[end]));
    }
    char* field = values.*key.field;
    std::memcpy(field, value, n);
    field[n] = '\0';
    return end;
}

// The key whose name stands at text[at..end), case ignored.
const ValueKey* valueKeyAt(std::span<const unsigned char> text, std::size_t at, std::size_t end) {
    const std::string_view name(reinterpret_cast<const char*>(text.data() + at), end - at);
    for (const ValueKey& key : kValueKeys) {
        if (equalsIgnoringCase(name, key.key)) return &key;
    }
    return nullptr;
}

// ---- The words of a font -----------------------------------------------------------------

// A word as the rules compare it: lower-cased, perhaps two pieces of the font's text read
// as one ("Extra" "Light", "Semi-bold", "Reverse" "Oblique").
struct Word {
    std::string_view head, tail;
    bool is(std::string_view word) const {
        return word.size() == head.size() + tail.size() && word.starts_with(head) && word.ends_with(tail);
    }
};

inline constexpr std::size_t kMaxWords = 32;

// The words of a text: runs of ASCII letters or of digits, lower-cased, a run of letters
// split where a lower-case letter meets an upper-case one (BoldOblique, SemiBold,
// DejaVuSans). Then two words are read as one where together they are a word of the tables
// (Extra Light, Semi bold). Holds its own lower-cased copy: not to be copied.
class Words {
public:
    explicit Words(const char* text) {
        std::size_t n = 0;
        for (; text[n] != '\0' && n < static_cast<std::size_t>(kFieldMax); ++n) lower_[n] = asciiLower(text[n]);
        lower_[n] = '\0';
        split(text, n);
        join();
    }
    Words(const Words&) = delete;
    Words& operator=(const Words&) = delete;

    std::span<const Word> all() const { return {words_.data(), count_}; }

private:
    static int kindOf(char c) { return isAsciiDigit(c) ? 1 : isAsciiLetter(c) ? 2 : 0; }
    static bool isSmall(char c) { return c >= 'a' && c <= 'z'; }
    static bool isCapital(char c) { return c >= 'A' && c <= 'Z'; }
    void split(const char* text, std::size_t n) {
        for (std::size_t at = 0; at < n && count_ < kMaxWords;) {
            if (kindOf(text[at]) == 0) {
                ++at;
                continue;
            }
            std::size_t end = at + 1;
            while (end < n && kindOf(text[end]) == kindOf(text[at]) &&
                   !(isSmall(text[end - 1]) && isCapital(text[end])))
                ++end;
            words_[count_++] = {std::string_view(lower_ + at, end - at), {}};
            at = end;
        }
    }
    static bool inTables(const Word& word);
    void join() {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            if (i + 1 < count_ && inTables({words_[i].head, words_[i + 1].head})) {
                words_[kept++] = {words_[i].head, words_[i + 1].head};
                ++i;
            } else {
                words_[kept++] = words_[i];
            }
        }
        count_ = kept;
    }

    char lower_[kFieldSize];
    std::array<Word, kMaxWords> words_{};
    std::size_t count_ = 0;
};

template <std::size_t N>
const UsualWord* lookUp(const UsualWord (&table)[N], const Word& word) {
    for (const UsualWord& row : table) {
        if (word.is(row.word)) return &row;
    }
    return nullptr;
}

bool Words::inTables(const Word& word) {
    return lookUp(kUsualWeights, word) != nullptr || lookUp(kUsualSlants, word) != nullptr ||
           lookUp(kUsualWidths, word) != nullptr;
}

// Whether word is one of the family's words.
bool isFamilyWord(const Words& family, const Word& word) {
    return std::any_of(family.all().begin(), family.all().end(),
                       [&](const Word& w) { return w.tail.empty() && word.tail.empty() && w.head == word.head; });
}

// The value of the last word of words found in table, the family's words left out where
// family is given; empty when there is none.
template <std::size_t N>
std::string_view lastIn(const UsualWord (&table)[N], const Words& words, const Words* family) {
    std::string_view value;
    for (const Word& word : words.all()) {
        if (family != nullptr && isFamilyWord(*family, word)) continue;
        if (const UsualWord* row = lookUp(table, word)) value = row->value;
    }
    return value;
}

// The words that describe the face: /FullName's, or where it is missing, those of the part
// of /FontName after its '-' (Source Code Pro's "SourceCodePro-BlackIt").
const char* faceText(const HeaderValues& values) {
    if (values.fullName[0] != '\0') return values.fullName;
    const char* hyphen = std::strchr(values.fontName, '-');
    return hyphen != nullptr ? hyphen + 1 : "";
}

// ---- The fields -------------------------------------------------------------------------

// The fields of an XLFD name of XlfdName's form, as views into it.
struct Fields {
    std::string_view foundry, family, weight, slant, width, spacing;
};

Fields fieldsOf(std::string_view xlfd) {
    std::array<std::string_view, 14> parts{};
    std::size_t n = 0;
    for (std::size_t at = 1; n < parts.size() && at <= xlfd.size();) {
        const std::size_t end = std::min(xlfd.find('-', at), xlfd.size());
        parts[n++] = xlfd.substr(at, end - at);
        at = end + 1;
    }
    return {parts[0], parts[1], parts[2], parts[3], parts[4], parts[10]};
}

// text with spaces trimmed at both ends and runs of them made one, into out (a field).
std::string_view collapseSpaces(std::string_view text, char* out) {
    std::size_t n = 0;
    for (const char c : text) {
        if (c == ' ' && (n == 0 || out[n - 1] == ' ')) continue;
        out[n++] = c;
    }
    while (n > 0 && out[n - 1] == ' ') --n;
    out[n] = '\0';
    return {out, n};
}

// A value as the header rules' readers see it: every byte outside their alphabet a space,
// spaces at the start dropped.
void asHeaderReadsIt(const char* value, char* field) {
    std::size_t n = 0;
    for (; *value != '\0'; ++value) {
        const auto c = static_cast<unsigned char>(*value);
        const char seen = filter::isTokenByte(c) ? static_cast<char>(c) : ' ';
        if (seen == ' ' && n == 0) continue;
        field[n++] = seen;
    }
    field[n] = '\0';
}

// The header fields the header rules would have read, had the strings been decoded.
HeaderFields decodedHeaderFields(const HeaderValues& values) {
    HeaderFields fields;
    asHeaderReadsIt(values.notice, fields.notice);
    asHeaderReadsIt(values.fullName, fields.fullName);
    asHeaderReadsIt(values.familyName, fields.familyName);
    if (values.weight[0] != '\0') asHeaderReadsIt(values.weight, fields.weigth);
    if (values.italicAngle[0] != '\0') asHeaderReadsIt(values.italicAngle, fields.italic);
    if (values.fixedPitch[0] != '\0') asHeaderReadsIt(values.fixedPitch, fields.fixed);
    // The /FontName up to its first '-' with its '/', then the words after it run together
    // while '-' parts them (naming.cpp's scan). The '/' takes a byte of the field: a name
    // of a whole field's length is cut, as the header scan cuts it.
    const char* name = values.fontName;
    std::size_t n = 0;
    if (*name != '\0') fields.fontName[n++] = '/';
    for (; *name != '\0' && filter::isTokenByte(static_cast<unsigned char>(*name)); ++name)
        if (n < static_cast<std::size_t>(kFieldMax)) fields.fontName[n++] = *name;
    fields.fontName[n] = '\0';
    n = 0;
    while (*name == '-') {
        for (++name; *name != '\0' && filter::isTokenByte(static_cast<unsigned char>(*name)); ++name)
            fields.fontNameTail[n++] = *name;
    }
    fields.fontNameTail[n] = '\0';
    return fields;
}

bool angleSlants(const char* text) {
    for (; *text != '\0'; ++text) {
        if (isAsciiDigit(*text) && *text != '0') return true;
    }
    return false;
}

struct Choice {
    std::string_view value;
    UsualRule rule;
};

// The weight: /Weight where it names one other than the regular weight, its slant words
// left out; else the weight the face's words name; else medium.
Choice usualWeight(const HeaderValues& values, const Words& face, const Words& family) {
    const Words weight(values.weight);
    const std::string_view given = lastIn(kUsualWeights, weight, nullptr);
    const bool slantInWeight = !lastIn(kUsualSlants, weight, nullptr).empty();
    if (!given.empty() && given != kRegular)
        return {given, slantInWeight ? UsualRule::SlantOutOfWeight : UsualRule::WeightSpelling};
    if (const std::string_view said = lastIn(kUsualWeights, face, &family); !said.empty()) {
        const bool regularBoth = said == kRegular && !given.empty();  // "Book" in both
        return {said, regularBoth ? UsualRule::RegularWeight : UsualRule::WeightFromWords};
    }
    if (!given.empty()) return {kRegular, UsualRule::RegularWeight};
    return {kRegular, slantInWeight ? UsualRule::SlantOutOfWeight : UsualRule::WeightFromWords};
}

// The slant: a slant word of the face's words, else of /Weight, else of a /FontName that
// stands for a missing /FullName; else the italic angle's.
Choice usualSlant(const HeaderValues& values, const Words& face, const Words& family) {
    if (const std::string_view said = lastIn(kUsualSlants, face, &family); !said.empty())
        return {said, UsualRule::SlantFromWords};
    const Words weight(values.weight);
    if (const std::string_view said = lastIn(kUsualSlants, weight, nullptr); !said.empty())
        return {said, UsualRule::SlantFromWords};
    if (values.fullName[0] == '\0') {
        if (const std::string_view said = lastIn(kFontNameSlants, face, nullptr); !said.empty())
            return {said, UsualRule::SlantFromWords};
    }
    return {angleSlants(values.italicAngle) ? kItalic : kUpright, UsualRule::SlantFromAngle};
}

// The set width: the last width word of the face's words, the family's included (DejaVu
// Sans Condensed), but for the first word; else normal.
Choice usualWidth(const Words& face, std::string_view headerWidth) {
    // The first word is the header rules' too: their keys start with a space.
    std::string_view value;
    bool first = true;
    for (const Word& word : face.all()) {
        if (!std::exchange(first, false)) {
            if (const UsualWord* row = lookUp(kUsualWidths, word)) value = row->value;
        }
    }
    if (value.empty())
        return {kNormalWidth, headerWidth == "sans" ? UsualRule::SansIsNoWidth : UsualRule::WidthFromWords};
    return {value, UsualRule::WidthFromWords};
}

void append(UsualName& name, std::string_view text) {
    const std::size_t n = std::min(text.size(), kUsualNameSize - 1 - name.length);
    std::memcpy(name.text + name.length, text.data(), n);
    name.length = static_cast<std::uint16_t>(name.length + n);
    name.text[name.length] = '\0';
}

UsualRule ruleIfDiffers(std::string_view usual, std::string_view header, UsualRule rule) {
    return equalsIgnoringCase(usual, header) ? UsualRule::None : rule;
}

}  // namespace

// The scan goes from '/' to '/' (memchr), and looks further only where the name that
// follows starts as a key does: most names of a cleartext are those of /Encoding.
HeaderValues readHeaderValues(std::span<const unsigned char> cleartext) {
    HeaderValues values;
    const unsigned char* const data = cleartext.data();
    const std::size_t size = cleartext.size();
    for (std::size_t at = 0; at < size;) {
        const void* slash = std::memchr(data + at, '/', size - at);
        if (slash == nullptr) break;
        at = static_cast<std::size_t>(static_cast<const unsigned char*>(slash) - data) + 1;
        if (at == size || !kValueKeyInitials[static_cast<unsigned char>(asciiLower(static_cast<char>(data[at])))])
            continue;
        std::size_t end = at;
        while (end < size && !isDelim(data[end])) ++end;
        const ValueKey* key = valueKeyAt(cleartext, at, end);
        at = key != nullptr ? readValue(cleartext, end, *key, values) : end;
    }
    return values;
}

// The foundry and the spacing are the header name's; so is the family, unless /FamilyName
// or /FullName held a string escape: then the header rules name the font again from the
// decoded strings, for its family.
UsualName usualName(const HeaderValues& values, const XlfdName& header) {
    const Fields was = fieldsOf(std::string_view(header.text, header.length));
    Fields from = was;
    XlfdName decoded;
    if (values.namesEscaped) {
        HeaderFields fields = decodedHeaderFields(values);
        composeName(fields, decoded);
        from.family = fieldsOf(decoded.text).family;
    }

    char familyText[kFieldSize];
    const std::string_view family = collapseSpaces(from.family, familyText);
    // The family's words read as the face's are, from the font's own letters where it has them.
    const Words familyWords(values.familyName[0] != '\0' ? values.familyName : familyText);
    const Words face(faceText(values));
    const Choice weight = usualWeight(values, face, familyWords);
    const Choice slant = usualSlant(values, face, familyWords);
    const Choice width = usualWidth(face, was.width);

    UsualName name{};
    for (const std::string_view part :
         {std::string_view("-"), from.foundry, std::string_view("-"), family, std::string_view("-"), weight.value,
          std::string_view("-"), slant.value, std::string_view("-"), width.value})
        append(name, part);
    name.addStyleAt = name.length;
    for (const std::string_view part :
         {std::string_view("--0-0-0-0-"), from.spacing, std::string_view("-0-"), kHeaderEncoding})
        append(name, part);
    name.family = ruleIfDiffers(family, was.family, UsualRule::Decoded);
    name.weight = ruleIfDiffers(weight.value, was.weight, weight.rule);
    name.slant = ruleIfDiffers(slant.value, was.slant, slant.rule);
    name.width = ruleIfDiffers(width.value, was.width, width.rule);
    return name;
}

void usualWords(const char* text, char* out) {
    const Words words(text);
    std::size_t n = 0;
    for (const Word& word : words.all()) {
        if (n > 0 && n < static_cast<std::size_t>(kFieldMax)) out[n++] = ' ';
        for (const std::string_view part : {word.head, word.tail}) {
            for (const char c : part) {
                if (n < static_cast<std::size_t>(kFieldMax)) out[n++] = c;
            }
        }
    }
    out[n] = '\0';
}

bool isRegularWeightWord(std::string_view word) {
    return std::any_of(std::begin(kUsualWeights), std::begin(kUsualWeights) + kRegularWeightWords,
                       [&](const UsualWord& row) { return row.word == word; });
}

bool differsFromHeader(const UsualName& usual, const XlfdName& header) {
    return !equalsIgnoringCase(usual.xlfd(), std::string_view(header.text, header.length));
}

namespace {

// What each rule says, for --explain.
struct RuleText {
    UsualRule rule;
    const char* text;
};
inline constexpr RuleText kRuleTexts[] = {
    {UsualRule::Decoded, "string escapes decoded, spaces trimmed and collapsed"},
    {UsualRule::RegularWeight, "Regular, Book, Roman, Normal, Plain and Standard are X's medium"},
    {UsualRule::WeightSpelling, "one spelling of each weight"},
    {UsualRule::SlantOutOfWeight, "the slant word moved out of the weight"},
    {UsualRule::WeightFromWords,
     "/Weight is missing, names no weight or the regular one: the weight the words of /FullName (or /FontName) "
     "say, else medium"},
    {UsualRule::SlantFromWords, "a slant word of the face"},
    {UsualRule::SlantFromAngle, "the italic angle, no slant word saying otherwise"},
    {UsualRule::SansIsNoWidth, "\"sans\" is part of the family's name, no set width"},
    {UsualRule::WidthFromWords, "the set width a whole word of /FullName says"},
};

const char* ruleText(UsualRule rule) {
    for (const RuleText& row : kRuleTexts) {
        if (row.rule == rule) return row.text;
    }
    return "";
}

}  // namespace

std::string describeUsualName(const UsualName& usual, const XlfdName& header) {
    const Fields is = fieldsOf(usual.xlfd());
    const Fields was = fieldsOf(std::string_view(header.text, header.length));
    std::string text;
    const auto field = [&](const char* what, std::string_view from, std::string_view to, UsualRule rule) {
        if (rule == UsualRule::None) return;
        if (!text.empty()) text += "; ";
        text += std::string(what) + " \"" + std::string(from) + "\" to \"" + std::string(to) + "\": " + ruleText(rule);
    };
    field("family", was.family, is.family, usual.family);
    field("weight", was.weight, is.weight, usual.weight);
    field("slant", was.slant, is.slant, usual.slant);
    field("set width", was.width, is.width, usual.width);
    return text;
}

}  // namespace t1xlfd
