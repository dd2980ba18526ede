/*
 * Makes the fonts that tests index and the names they expect, and runs the program with fixed
 * options put before the caller's.
 */
#include "scale_support.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "type1_builder.hpp"

namespace testing_support {

std::string font(const std::string& family) {
    // Built on the first call and then shared, as a test may write thousands of fonts with this
    // same list.
    static const std::vector<std::string> glyphs = t1xlfd::testing::latin1GlyphNames({0xA0});
    t1xlfd::testing::Type1Recipe recipe;
    recipe.container = t1xlfd::testing::Container::PfaHex;
    recipe.familyName = family;
    recipe.fontName = "Test-" + family;
    recipe.glyphs = glyphs;
    const std::vector<unsigned char> bytes = t1xlfd::testing::buildFont(recipe);
    return std::string(bytes.begin(), bytes.end());
}

// The family goes in as it stands, so callers pass it in lower case: font("A") is listed under
// xlfd("a").
std::string xlfd(const std::string& family) { return "--" + family + "-regular-r-normal" + kTail; }

std::vector<std::string> latin1Only(std::vector<std::string> args) {
    args.insert(args.begin(), kLatin1Only.begin(), kLatin1Only.end());
    return args;
}

Result scale(std::vector<std::string> args) { return runProgram(T1XLFD_SCALE_BIN, latin1Only(std::move(args)), ""); }

Result scaleAll(std::vector<std::string> args) {
    args.insert(args.begin(), "--header-names");
    return runProgram(T1XLFD_SCALE_BIN, std::move(args), "");
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // directory_iterator gives no set order; sorting lets tests compare with a literal list such
    // as a.pfb, folder, plain.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testing_support
