// Prints what loading a folder's encodings costs (once per run) and what checking one
// font against all of them costs.
//   bench-encodings [FOLDER [ROUNDS [THREADS]]]   (THREADS that read the encoding files, 1)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "encodings.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double microsecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// A Latin font: every code point of iso8859-1 and cp1252 and every glyph name of
// adobe-standard, so that those encodings pass and are checked in full.
void fillLatinFont(const t1xlfd::EncodingSet& set, t1xlfd::CodePointSet& codePoints, t1xlfd::GlyphNameSet& names) {
    for (const char* name : {"iso8859-1", "microsoft-cp1252", "adobe-standard"}) {
        const auto i = set.find(name);
        if (!i) continue;
        const auto& e = set[*i];
        for (std::size_t k = 0; k < e.requiredCount; ++k) {
            if (e.lookup == t1xlfd::Lookup::GlyphName)
                names.set(e.required[k] - 1u);
            else
                codePoints.set(e.required[k]);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* folder = argc > 1 ? argv[1] : "/nonexistent";
    const long rounds = argc > 2 ? std::atol(argv[2]) : 200000;
    const auto threads = static_cast<unsigned>(argc > 3 ? std::atol(argv[3]) : 1);

    const auto start = Clock::now();
    const auto set = t1xlfd::EncodingSet::loadForFolder(folder, threads);
    const double loadUs = microsecondsSince(start);
    for (const auto& note : set.notes())
        std::fprintf(stderr, "%s: %s%s\n", note.path.c_str(), note.text.c_str(), note.fatal ? " (fatal)" : "");

    auto codePoints = std::make_unique<t1xlfd::CodePointSet>();
    t1xlfd::GlyphNameSet names;
    fillLatinFont(set, *codePoints, names);
    const t1xlfd::FontFacts facts{true, false};

    std::size_t listed = 0;
    const auto checkStart = Clock::now();
    for (long r = 0; r < rounds; ++r) listed += set.covered(*codePoints, names, facts).count();
    const double checkUs = microsecondsSince(checkStart);

    std::printf("encodings loaded: %zu (%zu glyph names) in %.2f ms by %u threads\n", set.size(), set.glyphNameCount(),
                loadUs / 1000.0, threads);
    std::printf("coverage check of a Latin font: %zu listed, %.1f ns per font (%ld rounds)\n",
                rounds ? listed / std::size_t(rounds) : 0, rounds ? checkUs * 1000.0 / double(rounds) : 0.0, rounds);
    return 0;
}
