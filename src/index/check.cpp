#include "index/check.hpp"

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace t1xlfd {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The lines of text, each with its newline where it has one.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, next - start));
        start = next;
    }
    return lines;
}

// For each line of written, where wanted has it (kNone: nowhere). The lines of an index
// that would be written are all different (a file's entries differ in their names, and
// the count line holds no space), so a line has one place there.
std::vector<std::size_t> placesInWanted(const std::vector<std::string_view>& written,
                                        const std::vector<std::string_view>& wanted) {
    std::unordered_map<std::string_view, std::size_t> place;
    place.reserve(wanted.size());
    for (std::size_t j = 0; j < wanted.size(); ++j) place.emplace(wanted[j], j);
    std::vector<std::size_t> places;
    places.reserve(written.size());
    for (const std::string_view line : written) {
        const auto found = place.find(line);
        places.push_back(found == place.end() ? kNone : found->second);
    }
    return places;
}

// The lines both hold in the same order, as many as can be: pairs (in written, in wanted).
// With one place per line of wanted, that is the longest rising run of places, found by
// patience sorting.
std::vector<std::pair<std::size_t, std::size_t>> commonLines(const std::vector<std::size_t>& places) {
    std::vector<std::size_t> tails;  // [length - 1]: the line of written ending the best run so long
    std::vector<std::size_t> before(places.size(), kNone);
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (places[i] == kNone) continue;
        const auto at = std::lower_bound(tails.begin(), tails.end(), places[i],
                                         [&](std::size_t line, std::size_t place) { return places[line] < place; });
        if (at != tails.begin()) before[i] = *(at - 1);
        if (at == tails.end()) {
            tails.push_back(i);
        } else {
            *at = i;
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> common;
    for (std::size_t i = tails.empty() ? kNone : tails.back(); i != kNone; i = before[i]) {
        common.emplace_back(i, places[i]);
    }
    std::reverse(common.begin(), common.end());
    return common;
}

void appendLine(std::string& out, char sign, std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    out.append(1, sign).append(line).append("\n");
}

}  // namespace

std::string indexDifference(std::string_view written, std::string_view wanted) {
    if (written == wanted) return {};
    const std::vector<std::string_view> old = linesOf(written);
    const std::vector<std::string_view> now = linesOf(wanted);
    std::vector<std::pair<std::size_t, std::size_t>> common = commonLines(placesInWanted(old, now));
    common.emplace_back(old.size(), now.size());  // the end, where both stretches stop
    std::string out;
    std::size_t i = 0;
    std::size_t j = 0;
    for (const auto& [oldAt, nowAt] : common) {
        for (; i < oldAt; ++i) appendLine(out, '-', old[i]);
        for (; j < nowAt; ++j) appendLine(out, '+', now[j]);
        ++i;
        ++j;
    }
    return out;
}

Problem readIndexFile(const std::string& path, std::string& text) {
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Problem{} : failure("cannot open", errno);
    char buffer[64u << 10];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return failure("cannot read", error);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {};
}

}  // namespace t1xlfd
