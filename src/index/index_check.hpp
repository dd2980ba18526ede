// Checking an index against the one that would be written, for build checks and for
// scripts that rewrite an index only when it is stale.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "batched_text.hpp"
#include "old_index.hpp"
#include "problem.hpp"

namespace t1xlfd {

// An index's lines, each handed to a LineVisitor (batched_text.hpp).
using IndexLines = std::function<bool(const LineVisitor& line)>;

struct CheckOutcome {
    bool differs = false;
    Problem unreadable;       // the old index could not be read
    bool sinkFailed = false;  // the difference could not be written; errno in sinkError
    int sinkError = 0;
};

// How the old index differs from the one that would be written (wanted, of wantedSize
// bytes), written to sink after header, nothing when they are the same bytes: a line
// "-LINE" for each line of the old index that wanted lacks, "+LINE" for each line of wanted
// that it lacks (the count line among them), in the order of the indexes, as a diff gives
// them: around the longest run of lines both hold in the same order, each stretch between
// those lines as its "-" lines, then its "+" lines. Lines are escaped as messages are. A
// last line without its newline differs from the same line with one.
//
// Lines of the old index that are no index lines (isIndexLine) are counted, not shown, in a
// last line "\ N lines ...". An old index of more than twice the size of wanted (and 64 KiB)
// differs without being read: a line "\ ..." says so. Memory: some 16 bytes per line of
// wanted and 8 per line of the old index, never the text of either.
CheckOutcome writeDifference(OldLines& old, std::uint64_t oldSize, const IndexLines& wanted, std::uint64_t wantedSize,
                             std::string_view header, const TextSink& sink);

// The same for two texts, the difference as text (no header).
std::string indexDifference(std::string_view written, std::string_view wanted);

}  // namespace t1xlfd
