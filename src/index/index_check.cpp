#include "index_check.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "messages.hpp"

namespace t1xlfd {
namespace {

using LineNumber = std::uint32_t;
constexpr LineNumber kNone = std::numeric_limits<LineNumber>::max();
constexpr std::uint64_t kSlack = 64u << 10;

std::uint64_t hashOf(std::string_view line) { return std::hash<std::string_view>{}(line); }

// Whether the whole old index has the bytes of wanted.
bool sameBytes(OldLines& old, std::uint64_t bound, const IndexLines& wanted) {
    old.rewind(bound);
    OldLine line;
    const bool allMatch =
        wanted([&](std::string_view want) { return old.next(line) && line.text == want && line.whole(); });
    return allMatch && !old.next(line) && !old.problem();
}

// A line of wanted by the hash of its text. The lines of an index that would be written are
// all different (a file's entries differ in their names, and the count line holds no
// space); two of one hash are told apart when the difference is written.
struct Keyed {
    std::uint64_t hash;
    LineNumber line;
    bool operator<(const Keyed& other) const { return hash < other.hash; }
};

std::vector<Keyed> keyedLines(const IndexLines& wanted, LineNumber& count) {
    std::vector<Keyed> keyed;
    count = 0;
    wanted([&](std::string_view line) {
        keyed.push_back({hashOf(line), count++});
        return true;
    });
    std::stable_sort(keyed.begin(), keyed.end());
    return keyed;
}

// For each line of the old index, where wanted has it (kNone: nowhere, or it is no index line).
std::vector<LineNumber> placesInWanted(OldLines& old, std::uint64_t bound, const std::vector<Keyed>& keyed) {
    std::vector<LineNumber> places;
    old.rewind(bound);
    OldLine line;
    while (old.next(line)) {
        LineNumber place = kNone;
        if (line.whole() && isIndexLine(line.text, places.empty())) {
            const std::uint64_t hash = hashOf(line.text);
            const auto found = std::lower_bound(keyed.begin(), keyed.end(), Keyed{hash, 0});
            if (found != keyed.end() && found->hash == hash) place = found->line;
        }
        places.push_back(place);
    }
    return places;
}

// Marks the lines both hold in the same order, as many as can be. With one place per line
// of wanted, that is the longest rising run of places, found by patience sorting.
void markCommonLines(const std::vector<LineNumber>& places, std::vector<bool>& oldCommon,
                     std::vector<bool>& wantedCommon) {
    std::vector<LineNumber> tails;  // [length - 1]: the old line ending the best run so long
    std::vector<LineNumber> before(places.size(), kNone);
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (places[i] == kNone) continue;
        const auto at = std::lower_bound(tails.begin(), tails.end(), places[i],
                                         [&](LineNumber line, LineNumber place) { return places[line] < place; });
        if (at != tails.begin()) before[i] = *(at - 1);
        if (at == tails.end()) {
            tails.push_back(static_cast<LineNumber>(i));
        } else {
            *at = static_cast<LineNumber>(i);
        }
    }
    for (LineNumber i = tails.empty() ? kNone : tails.back(); i != kNone; i = before[i]) {
        oldCommon[i] = true;
        wantedCommon[places[i]] = true;
    }
}

// The text of the difference, written in batches; the header goes first, once there is
// anything to write.
class DifferenceText {
public:
    DifferenceText(std::string_view header, const TextSink& sink) : header_(header), out_(sink) {}

    bool line(char sign, std::string_view text) {
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        return put(std::string(1, sign).append(escapeControlBytes(text)).append("\n"));
    }
    bool put(std::string_view text) {
        if (!started_) {
            started_ = true;
            out_.put(header_);
        }
        return out_.put(text);
    }
    // False from the first failed write on; error() says why.
    bool flush() { return out_.flush(); }
    int error() const { return out_.error(); }

private:
    std::string_view header_;
    BatchedText out_;
    bool started_ = false;
};

std::string countOf(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + (n == 1 ? one : many);
}

// Walks both indexes once more, wanted line by line: the old lines of a stretch come out
// before its new lines, read on as soon as the stretch's first new or common line comes.
class DifferenceWalk {
public:
    DifferenceWalk(OldLines& old, const std::vector<bool>& oldCommon, const std::vector<bool>& wantedCommon,
                   DifferenceText& text)
        : old_(old), oldCommon_(oldCommon), wantedCommon_(wantedCommon), text_(text) {}

    bool wantedLine(std::string_view line) {
        const bool common = wantedCommon_[wanted_++];
        if (!drained_ && !drainStretch()) return false;
        if (!common) return text_.line('+', line);
        drained_ = false;
        // The common old line: the same text but where two lines of wanted share a hash.
        OldLine old;
        if (!old_.next(old)) return false;
        ++oldAt_;
        if (old.whole() && old.text == line) return true;
        return oldLine(old) && text_.line('+', line);
    }
    // The old lines after the last common one.
    bool finish() { return drainStretch(); }
    std::uint64_t notShown() const { return notShown_; }

private:
    // The old lines up to the next common one, which is left unread.
    bool drainStretch() {
        drained_ = true;
        OldLine old;
        while (oldAt_ < oldCommon_.size() && !oldCommon_[oldAt_]) {
            if (!old_.next(old)) return false;
            ++oldAt_;
            if (!oldLine(old)) return false;
        }
        return true;
    }
    bool oldLine(const OldLine& old) {
        if (old.whole() && isIndexLine(old.text, oldAt_ == 1)) return text_.line('-', old.text);
        ++notShown_;
        return true;
    }

    OldLines& old_;
    const std::vector<bool>& oldCommon_;
    const std::vector<bool>& wantedCommon_;
    DifferenceText& text_;
    std::size_t wanted_ = 0;
    std::size_t oldAt_ = 0;  // old lines read
    bool drained_ = false;
    std::uint64_t notShown_ = 0;
};

CheckOutcome finished(DifferenceText& text, OldLines& old) {
    CheckOutcome outcome;
    outcome.differs = true;
    if (!text.flush()) {
        outcome.sinkFailed = true;
        outcome.sinkError = text.error();
    }
    outcome.unreadable = old.problem();
    return outcome;
}

// A text's lines, as an old index gives them.
class TextLines final : public OldLines {
public:
    explicit TextLines(std::string_view text) : text_(text) {}
    void rewind(std::uint64_t bound) override {
        at_ = 0;
        end_ = static_cast<std::size_t>(std::min<std::uint64_t>(bound, text_.size()));
    }
    bool next(OldLine& line) override {
        if (at_ >= end_) return false;
        const std::size_t newline = text_.find('\n', at_);
        const std::size_t next = newline == std::string_view::npos || newline >= end_ ? end_ : newline + 1;
        line.size = next - at_;
        line.text = text_.substr(at_, std::min<std::size_t>(line.size, kLongestIndexLine));
        at_ = next;
        return true;
    }
    Problem problem() const override { return {}; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
};

}  // namespace

CheckOutcome writeDifference(OldLines& old, std::uint64_t oldSize, const IndexLines& wanted, std::uint64_t wantedSize,
                             std::string_view header, const TextSink& sink) {
    DifferenceText text(header, sink);
    const std::uint64_t bound = 2 * wantedSize + kSlack;
    if (oldSize > bound) {
        text.put("\\ " + std::to_string(oldSize) + " bytes, more than twice the " + std::to_string(wantedSize) +
                 " bytes that would be written: not compared line by line\n");
        return finished(text, old);
    }
    if (sameBytes(old, bound, wanted)) return {};
    if (old.problem()) return {false, old.problem()};

    std::vector<bool> oldCommon, wantedCommon;
    {
        LineNumber wantedCount = 0;
        std::vector<LineNumber> places;
        {
            const std::vector<Keyed> keyed = keyedLines(wanted, wantedCount);
            places = placesInWanted(old, bound, keyed);
        }
        if (old.problem()) return {false, old.problem()};
        oldCommon.assign(places.size(), false);
        wantedCommon.assign(wantedCount, false);
        markCommonLines(places, oldCommon, wantedCommon);
    }
    old.rewind(bound);
    DifferenceWalk walk(old, oldCommon, wantedCommon, text);
    if (wanted([&](std::string_view line) { return walk.wantedLine(line); }) && walk.finish() && walk.notShown() > 0) {
        text.put("\\ " + countOf(walk.notShown(), " line", " lines") + " of the file not shown: no index lines\n");
    }
    return finished(text, old);
}

std::string indexDifference(std::string_view written, std::string_view wanted) {
    TextLines old(written);
    const IndexLines lines = [wanted](const LineVisitor& line) {
        for (std::size_t at = 0; at < wanted.size();) {
            const std::size_t newline = wanted.find('\n', at);
            const std::size_t next = newline == std::string_view::npos ? wanted.size() : newline + 1;
            if (!line(wanted.substr(at, next - at))) return false;
            at = next;
        }
        return true;
    };
    std::string difference;
    writeDifference(old, written.size(), lines, wanted.size(), "", [&](std::string_view piece) {
        difference.append(piece);
        return true;
    });
    return difference;
}

}  // namespace t1xlfd
