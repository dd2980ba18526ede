// Why the fonts.scale of a folder is what it is, told a line at a time and written nowhere:
// each font read once, named and checked as the index does it, then, for the encodings it
// misses, the codes that show no glyph. Every line is "PATH: WHAT: DETAIL", PATH the folder
// or the folder joined with the file name, escaped as messages are:
//
//   DIR: encoding NAME: built in                     libfontenc's own table
//   DIR: encoding NAME: from FILE                    an encodings.dir, the folder's or the system's
//   DIR: encoding NAME: from FILE (FONT_ENCODINGS_DIRECTORY)
//   DIR: encoding adobe-fontspecific: the font's own encoding vector
//   DIR: encoding iso10646-1: built in
//   PATH: note: MESSAGE                              what the index would say on standard error
//   DIR/FILE: left out: MESSAGE                      the rule the font broke, as its message says
//   DIR/FILE: listed: FILE XLFD                      each line the index would have, in its order
//   DIR/FILE: shares its name: FILE as WORD, ...     the files of one XLFD name, and the ADD_STYLE of each
//   DIR/FILE: not ENC: N codes show no glyph: 0xHH U+XXXX, 0xHH GLYPHNAME, ... and M more
//   DIR/FILE: not ENC: the X server shows no Type 1 font whole through it   (code 0 or .notdef asked for)
//   DIR/FILE: not iso10646-1: no glyph maps to Unicode
//   DIR/FILE: not adobe-fontspecific: no encoding vector of its own
//
// The folder's lines come first, then each font's in file order: notes and left out, listed,
// shares its name, then the encodings it misses, those with the fewest codes missing first
// (in encoding order among equals). Only encodings the index could list are explained (-c
// narrows them); codes are given by ascending value, at most kNamedMissingCodes of them.
#pragma once

#include <cstddef>
#include <string>

#include "index/index_folder.hpp"
#include "problem.hpp"

namespace t1xlfd {

inline constexpr std::size_t kNamedMissingCodes = 4;

struct FolderExplanation {
    // As in FolderIndex: the folder cannot be listed or an encoding loaded, or the command
    // line asks for an encoding the index cannot list.
    Problem unreadable;
    std::string unreadablePath;
    Problem unknownEncoding;
    std::string unknownEncodingName;
    std::vector<std::string> nearUnknownEncoding;  // the known names nearest to it
    std::string text;                              // the lines, each ending in '\n'
};

// The fonts are read in this process, one after the other; options.readers only says how
// many threads read the encoding files.
FolderExplanation explainFolder(const std::string& dir, const IndexOptions& options);

// --list-encodings: the folder's "encoding" lines of explainFolder, and the notes about
// the encoding files read, without reading any font.
FolderExplanation explainEncodings(const std::string& dir, const IndexOptions& options);

}  // namespace t1xlfd
