// From named fonts to the entries of a fonts.scale: one entry per encoding each font covers,
// and a name of its own for every font. Where files would share a name (same XLFD name,
// same encoding), the most ordinary of them keeps the plain name (index/plain_name.hpp),
// and every file of that name is also listed with a word of its own in ADD_STYLE, the
// field after the set width: its lower-cased /FontName, or its file name's stem where that
// is missing or taken. Beside its header name a font may be listed under extra names (the
// usual spelling of its name, a standard name it answers to): see ExtraName.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "naming.hpp"
#include "plain_name.hpp"
#include "text_store.hpp"

namespace t1xlfd {

// An XLFD name as t1xlfd gives it (ADD_STYLE empty, iso8859-1), kept as compact text.
struct KeptName {
    std::string xlfd;
    std::size_t addStyleAt = 0;  // offset of the '-' that opens ADD_STYLE
    std::string fullName;        // lower-cased

    KeptName() = default;
    explicit KeptName(const XlfdName& name)
        : xlfd(name.text, name.length), addStyleAt(name.addStyleAt), fullName(name.fullName) {}
};

// A name a font is listed under beside its header name, in the form of KeptName::xlfd: an
// XLFD name with ADD_STYLE empty whose last two fields are kHeaderEncoding (iso8859-1),
// "-adobe-times-medium-r-normal--0-0-0-0-p-0-iso8859-1". The font is listed under it with
// each encoding it is listed under, as under its header name, after its header name's
// lines. Each extra name is listed once per encoding, by one file:
// - a name that is some file's header name (case ignored) under that encoding is not added
//   again: the header name keeps its file;
// - a name equal to the font's own header name, or to an earlier extra name of the font,
//   is dropped (where it is nearer, its nearness is kept);
// - where several files have the same extra name, the nearest of them (NameNearness) lists
//   it under an encoding, and among equally near ones the plain-name rule (plain_name.hpp,
//   with each file's /FullName and /FontName) picks; the others do not list it there.
// A name not of this form (too few fields, another ending) is passed over.
//
// How near a font is to what its extra name stands for. A standard name (standard_names.hpp)
// is measured: the font's advance widths against the face's, the sum of the differences
// over the probe glyphs (as many for every face, so the mean), then the largest. Adobe's
// Times goes to URW's Nimbus Roman, whose widths are Adobe's, before t1-cyrillic's Free
// Times, some of whose capitals are 22 units off. A usual name is not measured, and ranks
// after every measured one.
struct NameNearness {
    static constexpr std::uint16_t kUnmeasured = 0xFFFF;
    std::uint16_t widthSum = kUnmeasured;
    std::uint16_t widthMax = kUnmeasured;

    bool measured() const { return widthSum != kUnmeasured; }
    friend bool operator==(const NameNearness&, const NameNearness&) = default;
};

// Whether a is the nearer; false for equals.
bool nearer(const NameNearness& a, const NameNearness& b);

// Why the file whose extra name is holder that near keeps it from one that near: "its
// widths are the nearest to the standard face's (0.00 units off on average, 0 at most;
// this font's are 1.31 off, 22 at most)".
std::string nearerReason(const NameNearness& holder, const NameNearness& other);

struct ExtraName {
    std::string xlfd;
    std::size_t addStyleAt = 0;  // offset of the '-' that opens ADD_STYLE
    std::string why;             // for --explain: the rule that gave the name, "weight medium for Book"
    NameNearness nearness = {};
};

// An ExtraName from its XLFD name, its ADD_STYLE found; xlfd empty where the name is not of
// ExtraName's form.
ExtraName extraName(std::string_view xlfd, std::string why);

struct NamedFont {
    std::string file;
    KeptName name;
    std::string fontName;                  // the header's /FontName, "" when there is none
    std::vector<std::uint16_t> encodings;  // indices into the run's encoding names, ascending
    std::vector<ExtraName> extraNames;     // listed beside its header name, in this order
};

// Text fit for an XLFD field: lower-cased, printable ASCII without '-', '*', '?', ',' or '"'.
std::string asXlfdField(std::string_view text);

// Files that would share a name, as the index lists them.
struct SharedName {
    std::vector<std::string> files;  // in file order
    std::vector<std::string> words;  // [file]: the ADD_STYLE word it is also listed under
    // "FILE XLFD": the first entry of the plain name in the index of the most ordinary file,
    // which has the plain name under every encoding it is listed under.
    std::string entry;
    // Why that file is the most ordinary: "its /FullName adds the fewest words to the name (none)".
    std::string plainReason;
};

// What became of one extra name of a font, for --explain.
struct ExtraNameOutcome {
    std::string xlfd;  // ADD_STYLE empty, under the font's first encoding
    std::string why;
    std::vector<std::uint16_t> listedUnder;  // the encodings under which the font lists it
    // Where the font does not list it under some of its encodings: the file that does, and
    // why (it is that file's header name, or that file is the more ordinary). Empty when
    // the font lists it under all of them.
    std::string heldBy;
    std::string heldReason;
};

// The entries of a fonts.scale for fonts (sorted by file name): the number of entries, then
// one line "FILE XLFD" for each, in file order and for each file in the order of
// encodingNames. Names shared by several files are decided when the entries are made;
// sharedNames() keeps each group, for --explain (a run says nothing of them). The
// text is then made whole (text()) or handed on a piece at a time (forEachPiece), without a
// string per entry.
class IndexEntries {
public:
    // rules: how the files of a name are ranked (plain_name.hpp); Header for an index of
    // header names alone, as it always was.
    IndexEntries() = default;  // no fonts
    IndexEntries(const std::vector<NamedFont>& fonts, std::vector<std::string> encodingNames,
                 RankRules rules = RankRules::Usual);

    // The same a font at a time, so that the work can be done while fonts are still read:
    // IndexEntries(encodingCount, expectedFonts), add() for each font in file order, then
    // finish(). Room for expectedFonts is made at once.
    explicit IndexEntries(std::size_t encodingCount, std::size_t expectedFonts = 0, RankRules rules = RankRules::Usual);
    void add(const NamedFont& font);
    // The same from its parts: a name as t1xlfd gives it, where its ADD_STYLE opens, and
    // the header's /FullName (lower-cased) and /FontName.
    void add(std::string_view file, std::string_view xlfd, std::size_t addStyleAt, std::string_view fullName,
             std::string_view fontName, std::span<const std::uint16_t> encodings,
             std::span<const ExtraName> extraNames = {});
    void finish(std::vector<std::string> encodingNames);

    std::string text() const;
    // The groups of files of one name, in order of their first files; after finish().
    std::vector<SharedName> sharedNames() const;
    // The extra names of the font added `font`th (counting those added), in their order,
    // duplicates and malformed ones left out; after finish().
    std::vector<ExtraNameOutcome> extraNamesOf(std::size_t font) const;
    // How many lines the extra names add to the index.
    std::size_t extraEntries() const { return extraCount_; }
    // Hands the text to put a piece at a time, each piece whole lines; false when put is.
    // With extraEntries, the count line counts that many entries more, which the caller
    // writes after these.
    bool forEachPiece(const std::function<bool(std::string_view piece)>& put, std::size_t extraEntries = 0) const;
    // The bytes of the text.
    std::size_t textSize(std::size_t extraEntries = 0) const;

private:
    // A font as kept: its texts lie side by side in text_, its word of its own apart. The
    // sizes fit in 16 bits: a file name is at most NAME_MAX bytes, the names are fields of
    // fixed size, an encoding's index is below kMaxEncodings.
    struct StoredFont {
        const char* text;  // the file name, the name, the /FontName, then an encoding a byte
        const char* ownWord;
        std::uint16_t fileSize, nameSize, fontNameSize, encodingCount, addStyleAt, ownWordSize;
        PlainNameRank rank;        // how ordinary it is among files of its name
        std::uint32_t extrasFrom;  // its extra names: extras_[extrasFrom, extrasFrom + extraCount)
        std::uint16_t extraCount;

        std::string_view file() const { return {text, fileSize}; }
        std::string_view name() const { return {text + fileSize, nameSize}; }
        std::string_view fontName() const { return {text + fileSize + nameSize, fontNameSize}; }
        std::uint16_t encoding(std::size_t k) const {
            return static_cast<unsigned char>(text[fileSize + nameSize + fontNameSize + k]);
        }
        std::string_view word() const { return {ownWord, ownWordSize}; }  // empty: its name is its own
    };
    struct Group {  // the files of one name, in file order
        std::vector<std::uint32_t> files;
    };
    // An extra name of a font, kept as its fonts are: the name, then why.
    struct StoredExtra {
        const char* text;
        std::uint32_t font;
        std::uint16_t nameSize, addStyleAt, whySize;
        PlainNameRank rank;  // of its font, as a file of this name
        NameNearness nearness;
        // For --explain, after finish(): the next extra name of the same name (a ring, this
        // one where it is alone), and the first file whose header name it is, or kNone.
        std::uint32_t nextSameName, headerFile;
        std::string_view name() const { return {text, nameSize}; }
        std::string_view why() const { return {text + nameSize, whySize}; }
    };
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;

    // Gives font a word of its own among those of the files of groups_[group].
    void giveOwnWord(StoredFont& font, std::uint32_t group);
    // Keeps the extra names of font, the index-th, whose header's /FullName is fullName.
    void addExtraNames(StoredFont& font, std::uint32_t index, std::string_view fullName,
                       std::span<const ExtraName> extraNames);
    // Whether extra name a ranks before b among the files of their name: the nearer, then
    // the more ordinary.
    static bool ranksBefore(const StoredExtra& a, const StoredExtra& b);
    // The files of a name, the most ordinary first; file order among equals.
    std::vector<std::uint32_t> mostOrdinaryFirst(std::vector<std::uint32_t> files) const;
    // Gives the plain name under each encoding to the most ordinary file listed under it.
    void givePlainNames(const std::vector<std::uint32_t>& files, std::vector<bool>& given);
    bool plain(std::size_t font, std::uint16_t encoding) const { return plain_[font * encodingCount_ + encoding]; }
    // The bytes of a line of font in an encoding, without an ADD_STYLE word.
    std::size_t lineSize(const StoredFont& font, std::uint16_t encoding) const;
    std::size_t extraLineSize(const StoredFont& font, const StoredExtra& extra, std::uint16_t encoding) const;
    bool extraListed(std::size_t extra, std::uint16_t encoding) const {
        return extraListed_[extra * encodingCount_ + encoding];
    }
    // Decides under which encodings each extra name is listed; before the groups go.
    void decideExtraNames();
    // The files whose header name is name (case ignored), or null; before the groups go.
    const std::vector<std::uint32_t>* filesNamed(std::string_view name) const;
    // The file that lists extra name x under encoding e in its place, and why; after finish().
    std::pair<std::string, std::string> holderOf(std::uint32_t x, std::uint16_t e) const;
    // The line of font in an encoding, with addStyle in ADD_STYLE, without its newline.
    std::string entryLine(const StoredFont& font, std::string_view addStyle, std::uint16_t encoding) const;
    // Hands the text to put in order, a piece at a time.
    template <class Put>
    bool produce(Put put, std::size_t extraEntries) const;
    std::string countLine(std::size_t extraEntries) const { return std::to_string(count_ + extraEntries) + "\n"; }

    std::size_t encodingCount_ = 0;
    RankRules rules_ = RankRules::Usual;
    TextStore text_;
    std::vector<StoredFont> fonts_;
    std::vector<std::string> encodingNames_;
    std::vector<bool> plain_;                         // [font * encodings + encoding]: it has the plain name
    std::vector<Group> groups_;                       // in order of their first files; until finish()
    std::vector<std::vector<std::uint32_t>> shared_;  // the files of the names of several, after finish()
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> groupsByHash_;  // into groups_
    std::unordered_set<std::size_t> takenWords_;  // hashes of the words given, with their groups; until finish()
    std::vector<StoredExtra> extras_;             // in the order of their fonts
    std::vector<bool> extraListed_;               // [extra * encodings + encoding]: it is listed so
    std::size_t extraCount_ = 0;                  // lines of extra names
    std::size_t count_ = 0;                       // entries
    std::size_t size_ = 0;                        // bytes of the lines
};

// IndexEntries(...).text().
std::string assembleIndex(const std::vector<NamedFont>& fonts, const std::vector<std::string>& encodingNames,
                          RankRules rules = RankRules::Usual);

}  // namespace t1xlfd
