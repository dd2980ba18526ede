// libFuzzer target for the whole-font reader: whatever the bytes, it returns one static
// reason or success, reports names that are neither empty nor over-long, and gives the
// same answer twice, the second time measuring advance widths, which changes nothing else.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "font_program.hpp"

namespace {

// Aborting makes libFuzzer treat the input as a crash and keep it; unlike assert, the check stays
// active when NDEBUG is defined.
void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

// What the callbacks gather during one read, reached through their context pointer. lastCode
// starts at -1 so that code 0 passes the ascending check.
struct Record {
    std::vector<std::string> glyphs;
    int encodingEntries = 0;
    int lastCode = -1;
};

void onGlyph(void* context, std::string_view name) {
    require(name.size() <= t1xlfd::kMaxGlyphName, "glyph name not over-long");
    // Copies the characters, so the lists of two reads can be compared after both have ended.
    static_cast<Record*>(context)->glyphs.emplace_back(name);
}

void onEncoding(void* context, int code, std::string_view name) {
    auto* record = static_cast<Record*>(context);
    // Strictly greater, so a repeated code fails too: after 65, another 65 aborts and 66 passes.
    require(code > record->lastCode && code < 256, "codes ascending within 0..255");
    require(!name.empty() && name.size() <= t1xlfd::kMaxGlyphName, "encoding name length");
    require(name != ".notdef", ".notdef is not reported");
    record->lastCode = code;
    ++record->encodingEntries;
}

constexpr std::string_view kMeasuredNames[] = {"A", "B", "a", "b", "Omega", "a1", ".notdef", "quotedblright"};
constexpr t1xlfd::MeasuredGlyphs kMeasured{std::span<const std::string_view>(kMeasuredNames)};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const unsigned char> file(data, size);
    Record first;
    t1xlfd::FontProgram program;
    const char* reason = t1xlfd::readFontProgram(file, {&first, onGlyph, onEncoding}, program).what;
    if (reason == nullptr) {
        require(program.glyphs == static_cast<int>(first.glyphs.size()) && program.glyphs > 0, "glyph count");
        require(!program.cleartext.empty(), "cleartext found");
        // The cleartext must be a view into the input itself, not a copy; ending exactly at data +
        // size is allowed.
        require(program.cleartext.data() >= data && program.cleartext.data() + program.cleartext.size() <= data + size,
                "cleartext inside the file");
        // One-way: an own encoding with no entries reported also passes.
        require(program.encoding == t1xlfd::EncodingKind::Own || first.encodingEntries == 0,
                "entries only for an own encoding");
    } else {
        require(std::strlen(reason) > 0, "reason is text");
    }
    // A fresh record is needed: with lastCode left from the first read, the first code reported
    // again would fail the ascending check.
    Record second;
    t1xlfd::FontProgram again;
    t1xlfd::AdvanceWidths widths{};
    const char* reasonAgain =
        t1xlfd::readFontProgram(file, {&second, onGlyph, onEncoding, &kMeasured, &widths}, again).what;
    // Compares pointers, not text: the same failure must yield the same static string, and success
    // yields null both times.
    require(reason == reasonAgain, "same bytes, same reason, measured or not");
    // Checked after a failure as well, so names reported before the reader gave up must also
    // agree.
    require(first.glyphs == second.glyphs, "same bytes, same names, measured or not");
    if (reason == nullptr) {
        // Slot i of widths belongs to kMeasuredNames[i], so slot 4 is Omega. A glyph the font has
        // may still lack a known width.
        for (std::size_t slot = 0; slot < kMeasured.size(); ++slot) {
            const std::string name(kMeasured.name(slot));
            require(
                !widths.known[slot] || std::find(first.glyphs.begin(), first.glyphs.end(), name) != first.glyphs.end(),
                "widths only of glyphs the font has");
        }
    }
    return 0;
}
