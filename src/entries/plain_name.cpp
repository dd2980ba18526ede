#include "plain_name.hpp"

#include <algorithm>
#include <cstdio>

#include "ascii.hpp"
#include "file_names.hpp"
#include "usual_name.hpp"
#include "vocabulary.hpp"

namespace t1xlfd {
namespace {

// The fields of an XLFD name before ADD_STYLE: "-FOUNDRY-FAMILY-WEIGHT-SLANT-SETWIDTH".
struct NameFields {
    std::string_view foundry, family, weight, slant, width;
};

NameFields fieldsOf(std::string_view front) {
    std::string_view parts[5];
    for (std::string_view& part : parts) {
        if (front.empty()) break;
        front.remove_prefix(1);  // the '-' before the field
        part = front.substr(0, front.find('-'));
        front.remove_prefix(part.size());
    }
    return {parts[0], parts[1], parts[2], parts[3], parts[4]};
}

// Whether word is one of the words of text, words being runs without spaces.
bool hasWord(std::string_view text, std::string_view word) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (text.substr(at, end - at) == word) return true;
        at = end + 1;
    }
    return false;
}

// Whether a row of the table turns word into value: the words that say a field's value
// (" roman", " upright" and " regular" all say the slant "r"). Keys of the /FullName
// tables start with a space, which no word holds.
bool vocabularySays(const Pair* table, std::string_view word, std::string_view value) {
    for (; table->key != nullptr; ++table) {
        std::string_view key = table->key;
        if (!key.empty() && key.front() == ' ') key.remove_prefix(1);
        if (key == word && value == table->value) return true;
    }
    return false;
}

// Whether the name already says word: a word of its foundry or family, its weight or set
// width, or a word the vocabulary turns into its weight, slant or set width.
bool nameSays(const NameFields& name, std::string_view word) {
    return hasWord(name.foundry, word) || hasWord(name.family, word) || word == name.weight || word == name.width ||
           vocabularySays(mapWeight, word, name.weight) || vocabularySays(mapSlant, word, name.slant) ||
           vocabularySays(mapWidth, word, name.width);
}

// With the usual rules, whether the word adds nothing to the name, and whether its letters
// count all the same: "Book" does add its letters, as Fira Sans has a Book, lighter,
// beside its Regular, which keeps the plain name. "Medium" is never said by the name's
// weight: as a word it names a face heavier than the Regular.
struct UsualSay {
    bool says;
    bool lettersCount;
};
UsualSay usualSays(const NameFields& name, std::string_view word) {
    if (isRegularWeightWord(word)) return {true, word == "book"};
    if (word == "medium") return {false, true};
    return {nameSays(name, word), false};
}

// The design size in the digits that end name, in hundredths of a point.
std::uint16_t sizeAtEnd(std::string_view name) {
    std::size_t digits = 0;
    while (digits < name.size() && isAsciiDigit(name[name.size() - 1 - digits])) ++digits;
    if (digits == 0 || digits == 3 || digits > 4) return kNoDesignSize;
    unsigned value = 0;
    for (const char c : name.substr(name.size() - digits)) value = value * 10 + static_cast<unsigned>(c - '0');
    return static_cast<std::uint16_t>(digits <= 2 ? value * 100 : value);
}

// Whether the digits at the very end of a /FontName are a design size: after a '-'
// (MathDesign's "...-OT1-10") or after a word of three letters or more ("MnSymbol-Bold5"),
// not after fewer, which end the subfont files of the IPA fonts in hexadecimal
// ("IGFCTT1-u0228", "IGFCTT1-uf9": the codes from U+0228, from U+F900).
bool endsInSize(std::string_view name) {
    std::size_t at = name.size();
    while (at > 0 && isAsciiDigit(name[at - 1])) --at;
    if (at == name.size() || at == 0) return false;
    if (name[at - 1] == '-') return true;
    return at >= 3 && isAsciiLetter(name[at - 1]) && isAsciiLetter(name[at - 2]) && isAsciiLetter(name[at - 3]);
}

// In hundredths of a point; a file without a design size after every size.
unsigned distanceFromTenPoints(const PlainNameRank& rank) {
    constexpr unsigned kTenPoints = 1000;
    if (rank.designSize == kNoDesignSize) return kNoDesignSize;
    return rank.designSize > kTenPoints ? rank.designSize - kTenPoints : kTenPoints - rank.designSize;
}

std::string sizeText(std::uint16_t hundredths) {
    if (hundredths == kNoDesignSize) return "none";
    char text[24];
    if (hundredths % 100 == 0)
        std::snprintf(text, sizeof text, "%u pt", hundredths / 100u);
    else
        std::snprintf(text, sizeof text, "%u.%02u pt", hundredths / 100u, hundredths % 100u);
    return text;
}

std::string countText(unsigned count) { return count == 0 ? "none" : std::to_string(count); }

}  // namespace

std::uint16_t designSize(std::string_view fontName, std::string_view file, RankRules rules) {
    const std::string_view name = fontName.empty() ? stemOf(file) : fontName;
    if (rules == RankRules::Usual && endsInSize(name)) {
        if (const std::uint16_t size = sizeAtEnd(name); size != kNoDesignSize) return size;
    }
    return sizeAtEnd(name.substr(0, name.find('-')));
}

PlainNameRank plainNameRank(std::string_view xlfd, std::size_t addStyleAt, std::string_view fullName,
                            std::string_view fontName, std::string_view file, RankRules rules) {
    const NameFields name = fieldsOf(xlfd.substr(0, addStyleAt));
    char fontNameWords[kFieldSize];
    if (rules == RankRules::Usual && fullName.empty()) {
        // The words after its '-': its style ("SourceCodePro-BlackIt"), not its family.
        const std::size_t hyphen = fontName.find('-');
        const std::string_view style = hyphen == std::string_view::npos ? "" : fontName.substr(hyphen + 1);
        char text[kFieldSize];
        const std::size_t n = std::min(style.size(), static_cast<std::size_t>(kFieldMax));
        std::copy_n(style.data(), n, text);
        text[n] = '\0';
        usualWords(text, fontNameWords);
        fullName = fontNameWords;
    }
    PlainNameRank rank;
    unsigned letters = 0;
    for (std::size_t at = 0; at < fullName.size();) {
        const std::size_t end = std::min(fullName.find(' ', at), fullName.size());
        const std::string_view word = fullName.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        const UsualSay say = rules == RankRules::Usual ? usualSays(name, word) : UsualSay{nameSays(name, word), false};
        if (say.says) {
            if (say.lettersCount) letters += static_cast<unsigned>(word.size());
            continue;
        }
        if (rank.addedWords < 255) ++rank.addedWords;
        letters += static_cast<unsigned>(word.size());
    }
    rank.addedLetters = static_cast<std::uint8_t>(std::min(letters, 255u));
    rank.designSize = designSize(fontName, file, rules);
    return rank;
}

bool moreOrdinary(const PlainNameRank& a, const PlainNameRank& b) {
    if (a.addedWords != b.addedWords) return a.addedWords < b.addedWords;
    if (distanceFromTenPoints(a) != distanceFromTenPoints(b))
        return distanceFromTenPoints(a) < distanceFromTenPoints(b);
    return a.addedLetters < b.addedLetters;
}

std::string plainNameReason(const PlainNameRank& rank, const PlainNameRank& next) {
    const std::string words = countText(rank.addedWords);
    const std::string size = sizeText(rank.designSize);
    if (rank.addedWords != next.addedWords) return "its /FullName adds the fewest words to the name (" + words + ")";
    if (distanceFromTenPoints(rank) != distanceFromTenPoints(next))
        return "of the files whose /FullName adds as few words (" + words + "), its design size (" + size +
               ") is the nearest to 10 pt";
    const std::string letters = std::to_string(rank.addedLetters) + " letters";
    if (rank.addedLetters != next.addedLetters)
        return "of the files whose /FullName adds as few words (" + words +
               ") and whose design size is as near 10 pt (" + size + "), its words are the shortest (" + letters + ")";
    return "of the files alike in the words their /FullName adds (" + words + ", " + letters +
           ") and in design size (" + size + "), its file name sorts first";
}

}  // namespace t1xlfd
