// Why the fonts.scale of a folder is what it is, told a line at a time and written nowhere:
// each font read once and checked by the index's own reader and check, then, for each
// encoding, the codes that show no glyph. Every line is "PATH: WHAT: DETAIL", PATH the folder
// or the folder joined with the file name, escaped as messages are:
//
//   DIR: encoding NAME: built in                     libfontenc's own table
//   DIR: encoding NAME: from FILE                    an encodings.dir, the folder's or the system's
//   DIR: encoding NAME: from FILE (FONT_ENCODINGS_DIRECTORY)
//   DIR: encoding adobe-fontspecific: the font's own encoding vector
//   DIR: encoding iso10646-1: built in
//   PATH: note: MESSAGE                              what the index would say on standard error
//   DIR: shared name N: K files: XLFD                a group of files of one XLFD name, told once
//   DIR: shared name N: plain name held by FILE
//   DIR: shared name N: FILE as WORD                 each file of it, and its ADD_STYLE word
//   DIR/FILE: left out: MESSAGE                      the rule the font broke, as its message says
//   DIR/FILE: note: MESSAGE
//   DIR/FILE: listed: FILE XLFD                      each line the index would have, in its order
//   DIR/FILE: shares its name: shared name N[, and holds the plain name]
//   DIR/FILE: listed under ENC: N codes show no glyph: 0xHH U+XXXX, 0xHH GLYPHNAME, ... and M more
//   DIR/FILE: not ENC: N codes of letters, digits or ASCII show no glyph: ...   (a text encoding)
//   DIR/FILE: not ENC: N codes show no glyph: ...    (one for symbols, or every encoding with --strict)
//   DIR/FILE: not ENC: the X server shows no Type 1 font whole through it   (code 0 or .notdef asked for)
//   DIR/FILE: not ENC: no glyph maps to Unicode
//   DIR/FILE: not adobe-fontspecific: no encoding vector of its own
//
// The folder's lines come first, then each font's in file order: notes and left out, listed,
// shares its name, the encodings it is listed under with codes that show no glyph (in
// encoding order), then the encodings it misses, those with the fewest codes missing first
// (in encoding order among equals), the rules last. Only encodings the index could list are
// explained (-c narrows them); codes are given by ascending value, at most kNamedMissingCodes
// of them. Output and memory grow in step with the folder: a group of files is described
// once, and the lines are written as they are made.
#pragma once

#include <cstddef>
#include <string>

#include "index_folder.hpp"

namespace t1xlfd {

inline constexpr std::size_t kNamedMissingCodes = 4;

struct FolderExplanation : FolderProblems {
    int writeError = 0;  // errno of a write to fd that failed; then the rest was not written
};

// Writes the explanation of the folder dir to fd. The fonts are read in this process, one
// after the other; options.readers only says how many threads read the encoding files.
FolderExplanation explainFolder(const std::string& dir, const IndexOptions& options, int fd);

// --list-encodings: the folder's "encoding" lines of explainFolder, and the notes about
// the encoding files read, without reading any font.
FolderExplanation explainEncodings(const std::string& dir, const IndexOptions& options, int fd);

}  // namespace t1xlfd
