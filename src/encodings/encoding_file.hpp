// The X server's encoding files, read as libfontenc reads them, but only from regular
// files, within fixed bounds, and with every failure told. See docs/encodings.md for the
// format and its quirks. The encodings.dir files that list them: encodings_dir.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "encodings_dir.hpp"
#include "regular_file.hpp"

namespace t1xlfd {

// Far above any real file: the system's largest encoding file, big5hkscs-0, inflates to
// some 250 KiB.
inline constexpr std::size_t kLongestEncodingFile = std::size_t(4) << 20;

enum class MappingKind : std::uint8_t { Unicode, Cmap, PostScript };

// One STARTMAPPING..ENDMAPPING block.
struct EncodingMapping {
    MappingKind kind = MappingKind::Unicode;
    int pid = 0, eid = 0;                 // of a cmap mapping
    std::uint16_t rowSize = 0;            // the encoding's row size when the block ended
    std::uint16_t first = 0;              // the lowest index listed
    std::vector<std::uint16_t> targets;   // Unicode, Cmap: of indices first.., unlisted ones recode to themselves
    std::vector<std::string> glyphNames;  // PostScript: of codes first..; empty: no name
};

struct EncodingDefinition {
    std::string name;
    std::vector<std::string> aliases;
    int size = 256;  // codes, or rows with a row size
    int rowSize = 0;
    int first = 0;  // first code, or first row
    int firstColumn = 0;
    bool headerOnly = false;  // wide by its header: its mappings were not read
    std::vector<EncodingMapping> mappings;
};

// At most 256 codes and no rows: what the server can serve a Type 1 font through.
constexpr bool isEightBitShape(int size, int rowSize) { return rowSize == 0 && size <= 256; }

// FontEncRecode and FontEncName on a mapping of definition.
unsigned recodeThrough(const EncodingDefinition& definition, const EncodingMapping& mapping, unsigned code);
const std::string* glyphNameThrough(const EncodingDefinition& definition, const EncodingMapping& mapping,
                                    unsigned code);

enum class ReadDepth {
    Whole,
    // Stop at the first mapping of an encoding whose header declares a row size or more
    // than 256 codes: enough to know it is no 8-bit encoding.
    SkipWide,
};

// The encoding of a file, plain or gzip, as libfontenc's parser makes it; nothing when the
// file does not exist, is refused, cannot be read, or does not parse (libfontenc's NULL).
std::optional<EncodingDefinition> readEncodingFile(const std::string& path, ReadDepth depth,
                                                   std::vector<LoadNote>& notes);

}  // namespace t1xlfd
