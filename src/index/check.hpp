// Checking an index against the one that would be written, for build checks and for
// scripts that rewrite an index only when it is stale.
#pragma once

#include <string>
#include <string_view>

#include "problem.hpp"

namespace t1xlfd {

// How the index text written differs from wanted, "" when they are the same bytes: a line
// "-LINE" for each line of written that wanted lacks, "+LINE" for each line of wanted that
// written lacks (the count line among them), in the order of the indexes, as a diff gives
// them: around the longest run of lines both hold in the same order, each stretch between
// those lines as its "-" lines, then its "+" lines. A last line without its newline
// differs from the same line with one.
std::string indexDifference(std::string_view written, std::string_view wanted);

// The whole text of the index at path into text; a missing file reads as empty, as an
// index that lists nothing yet. Opening does not wait, should path be a FIFO.
Problem readIndexFile(const std::string& path, std::string& text);

}  // namespace t1xlfd
