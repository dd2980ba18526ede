// The decision follows libXfont2's FreeType backend (ftenc.c: FTPickMapping, find_cmap,
// FTRemap; ftfuncs.c: the served code range and the code-0 stand-in glyph), written anew
// against the public FreeType and libfontenc interfaces.
#include "coverage_oracle.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TYPE1_TABLES_H

#include <algorithm>
#include <map>
#include <string_view>

#include "glyph_unicode.hpp"

extern "C" {
#include <X11/fonts/fontenc.h>
}

namespace t1xlfd::testing {

namespace {

// Answers, for each encoding of a set, whether a font would show a glyph at every code that must
// show, by putting the server's questions to FreeType and libfontenc. For an ordinary encoding one
// mapping is picked first; the list of codes to show, and failing that the script's shorter list,
// is then looked up through it code by code. Both lists are filtered from the same asked codes, so
// they agree on what the encoding defines. A separate entry point opens the font anew and reports
// its raw facts. The face's selected charmap is shared state, so it has to be set before
// characters are looked up or walked.
struct FaceCloser {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FaceCloser() {
        // The face goes first: FT_Done_FreeType also destroys the faces of its library, which
        // would leave this pointer dangling.
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

// When only the second call fails, the library stays in out and its destructor releases it.
bool openFace(const std::string& path, FaceCloser& out) {
    return FT_Init_FreeType(&out.library) == 0 && FT_New_Face(out.library, path.c_str(), 0, &out.face) == 0;
}

bool hasCharmap(FT_Face face, FT_Encoding encoding) {
    for (int i = 0; i < face->num_charmaps; ++i)
        if (face->charmaps[i]->encoding == encoding) return true;
    return false;
}

// find_cmap of libXfont2: a "cmap P E" mapping wants that charmap; a "unicode" mapping the
// Microsoft Unicode one (its search stops there).
FT_CharMap charmapFor(FT_Face face, FontMapPtr mapping) {
    for (int i = 0; i < face->num_charmaps; ++i) {
        FT_CharMap cmap = face->charmaps[i];
        if (mapping->type == FONT_ENCODING_TRUETYPE && cmap->platform_id == mapping->pid &&
            cmap->encoding_id == mapping->eid)
            return cmap;
        // Only the pair 3/1 counts: a face whose sole Unicode charmap is, say, 3/10 gets nullptr
        // here.
        if (mapping->type == FONT_ENCODING_UNICODE && cmap->platform_id == 3 && cmap->encoding_id == 1) return cmap;
    }
    return nullptr;
}

struct ServerMapping {
    FontMapPtr mapping = nullptr;
    bool named = false;
    FT_CharMap cmap = nullptr;
};

// A PostScript mapping wins wherever it stands in the list, provided the face has glyph names.
// Otherwise the first mapping with a matching charmap is taken; PostScript ones never match there.
// A null mapping in the result means that none fits.
ServerMapping pickMapping(FT_Face face, FontEncPtr encoding) {
    if (FT_Has_PS_Glyph_Names(face))
        for (FontMapPtr m = encoding->mappings; m; m = m->next)
            if (m->type == FONT_ENCODING_POSTSCRIPT) return {m, true, nullptr};
    for (FontMapPtr m = encoding->mappings; m; m = m->next)
        if (FT_CharMap cmap = charmapFor(face, m)) return {m, false, cmap};
    return {};
}

// Takes a Unicode value, not a code of the encoding. The space, 0x20, is not excused, so it needs
// a glyph.
bool excused(unsigned codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0xA0) || codePoint == 0xAD;
}

// The glyph index the server takes for code.
FT_UInt remap(FT_Face face, const ServerMapping& m, unsigned code) {
    // Glyph index 0 is the missing glyph, so a code without a name and a name the font lacks both
    // come out as 0.
    if (m.named) {
        char* name = FontEncName(code, m.mapping);
        return name ? FT_Get_Name_Index(face, name) : 0;
    }
    FT_Set_Charmap(face, m.cmap);
    return FT_Get_Char_Index(face, FontEncRecode(code, m.mapping));
}

bool serverShowsAll(FT_Face face, const Encoding& entry, const std::string& fontPath, CoverageRule rule) {
    // The font's path lets libfontenc also consult an encodings.dir in the font's own folder.
    FontEncPtr encoding = FontEncFind(entry.name.c_str(), fontPath.c_str());
    if (!encoding) return false;
    const ServerMapping m = pickMapping(face, encoding);
    if (!m.mapping) return false;  // the server refuses to open the font
    // The server takes code 0's glyph as the stand-in for missing codes and shows it nowhere:
    // an encoding that asks for anything at code 0 shows no font whole.
    if (encoding->first == 0) {
        const bool asksAtZero = m.named ? FontEncName(0, m.mapping) != nullptr : FontEncRecode(0, m.mapping) != 0;
        if (asksAtZero) return false;
    }
    const auto showsAll = [&](const std::vector<unsigned>& codes) {
        return std::all_of(codes.begin(), codes.end(), [&](unsigned code) { return remap(face, m, code) != 0; });
    };
    // An empty list passes here, since all_of is true of nothing.
    if (showsAll(codesToShow(encoding, m.mapping, rule))) return true;
    const std::vector<unsigned> ofTheScript = codesToShowForScript(encoding, m.mapping, rule);
    // Here an empty list means that the script rule does not apply, so it must not pass.
    return !ofTheScript.empty() && showsAll(ofTheScript);
}

}  // namespace

namespace {

// The codes an 8-bit encoding asks a glyph for through mapping, with their characters.
struct AskedCodes {
    // The three vectors run in parallel: index i is the same code in each.
    std::vector<unsigned> codes;
    std::vector<char32_t> characters;
    std::vector<CharacterKind> kinds;

    bool forSymbols() const {
        const auto letters = std::count(kinds.begin(), kinds.end(), CharacterKind::Letter);
        // Multiplied out to avoid rounding: with a limit of 50, say, 90 letters among 200 codes
        // give 9000 < 10000, an encoding for symbols.
        return std::size_t(letters) * 100 < codes.size() * kTextEncodingLetterPercent;
    }
};

AskedCodes askedCodes(FontEncPtr encoding, FontMapPtr mapping) {
    const bool named = mapping->type == FONT_ENCODING_POSTSCRIPT;
    const unsigned first = unsigned(encoding->first);
    // The size is exclusive: first 0x20 and size 0x80 cover the codes 0x20 to 0x7F.
    const unsigned last = unsigned(std::min(encoding->size, 256)) - 1;
    AskedCodes asked;
    for (unsigned code = first; code <= last; ++code) {
        char32_t character = 0;
        if (named) {
            const char* name = FontEncName(code, mapping);
            if (!name) continue;
            // A named code is kept whatever its character; the exemptions apply only to codes
            // looked up by Unicode value.
            character = unicodeOfGlyphName(name);
        } else {
            character = FontEncRecode(code, mapping);
            if (character == 0 || excused(character)) continue;
        }
        asked.codes.push_back(code);
        asked.characters.push_back(character);
        asked.kinds.push_back(characterKind(character));
    }
    return asked;
}

// The script, not Latin nor Common, of at least kScriptLetterPercent of the letters beyond
// ASCII; empty when there is none.
std::string_view scriptOf(const AskedCodes& asked) {
    std::map<std::string_view, std::size_t> letters;
    std::size_t beyondAscii = 0;
    for (std::size_t i = 0; i < asked.codes.size(); ++i) {
        // ASCII letters are left out of the share, or they would hide the script of an encoding
        // that carries them beside its own.
        if (asked.kinds[i] != CharacterKind::Letter || asked.characters[i] <= 0x7F) continue;
        ++beyondAscii;
        ++letters[letterScript(asked.characters[i])];
    }
    // The share is of all letters beyond ASCII, Latin ones included: 60 Cyrillic and 4 Latin
    // letters give 6000 against 64 times the limit, which passes up to 93 percent. Without such
    // letters the map is empty and so is the result.
    for (const auto& [script, count] : letters)
        if (script != "Latin" && script != "Common" && count * 100 >= beyondAscii * kScriptLetterPercent) return script;
    return {};
}

}  // namespace

std::vector<unsigned> codesToShow(FontEncPtr encoding, FontMapPtr mapping, CoverageRule rule) {
    const AskedCodes asked = askedCodes(encoding, mapping);
    // An encoding for symbols keeps all its codes even under the text rule, since dropping the
    // other characters would drop what it is for.
    if (rule == CoverageRule::EveryCode || asked.forSymbols()) return asked.codes;
    std::vector<unsigned> text;
    for (std::size_t i = 0; i < asked.codes.size(); ++i)
        if (asked.kinds[i] != CharacterKind::Other) text.push_back(asked.codes[i]);
    return text;
}

std::vector<unsigned> codesToShowForScript(FontEncPtr encoding, FontMapPtr mapping, CoverageRule rule) {
    const AskedCodes asked = askedCodes(encoding, mapping);
    if (rule == CoverageRule::EveryCode || asked.forSymbols()) return {};
    const std::string_view script = scriptOf(asked);
    if (script.empty()) return {};
    std::vector<unsigned> codes;
    for (std::size_t i = 0; i < asked.codes.size(); ++i) {
        // In a Cyrillic encoding this leaves out the Latin letters and the punctuation, so a font
        // lacking those can still be listed.
        if (asked.kinds[i] == CharacterKind::Digit || asked.characters[i] == U' ' ||
            (asked.kinds[i] == CharacterKind::Letter && letterScript(asked.characters[i]) == script))
            codes.push_back(asked.codes[i]);
    }
    return codes;
}

std::optional<std::vector<bool>> referenceCoverage(const std::string& fontPath, const EncodingSet& encodings) {
    FaceCloser ft;
    if (!openFace(fontPath, ft)) return std::nullopt;
    std::vector<bool> listed;
    for (std::size_t i = 0; i < encodings.size(); ++i) {
        const Encoding& e = encodings[i];
        switch (e.lookup) {
            case Lookup::AnyUnicode:
                // For these two lookups the charmap's presence decides alone; no code is tried.
                listed.push_back(hasCharmap(ft.face, FT_ENCODING_UNICODE));
                break;
            case Lookup::FontSpecific:
                listed.push_back(hasCharmap(ft.face, FT_ENCODING_ADOBE_CUSTOM));
                break;
            default:
                listed.push_back(serverShowsAll(ft.face, e, fontPath, encodings.rule()));
                break;
        }
    }
    return listed;
}

bool describeWithFreeType(const std::string& fontPath, const EncodingSet& encodings, FreeTypeView& view) {
    FaceCloser ft;
    if (!openFace(fontPath, ft)) return false;
    // Clears what an earlier font left in a reused view; a font that fails to open leaves the view
    // untouched.
    view.codePoints->reset();
    view.glyphNames.reset();
    view.facts.hasOwnEncodingVector = hasCharmap(ft.face, FT_ENCODING_ADOBE_CUSTOM);
    // This also selects the charmap that the walk below reads.
    view.facts.mapsAnyGlyphToUnicode = FT_Select_Charmap(ft.face, FT_ENCODING_UNICODE) == 0;
    if (view.facts.mapsAnyGlyphToUnicode) {
        FT_UInt glyph = 0;
        // The walk ends at glyph 0, not at character 0, which can be a mapped code.
        for (FT_ULong c = FT_Get_First_Char(ft.face, &glyph); glyph != 0; c = FT_Get_Next_Char(ft.face, c, &glyph))
            if (c < kCodePointLimit) view.codePoints->set(c);
    }
    // FreeType cuts a longer name to fit, here to 255 characters and the final NUL.
    char name[256];
    for (FT_Long g = 1; g < ft.face->num_glyphs; ++g)
        if (FT_Get_Glyph_Name(ft.face, FT_UInt(g), name, sizeof name) == 0)
            encodings.markGlyphName(name, view.glyphNames);
    return true;
}

}  // namespace t1xlfd::testing
