// Encoding files read ahead, several at once, before a load asks for them one by one:
// loading a folder's encodings reads some fifty small gzip files, and for a folder of a
// few fonts that is most of a run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "encoding_file.hpp"

namespace t1xlfd {

class FilesReadAhead {
public:
    // Reads each of paths as readEncodingFile(path, ReadDepth::SkipWide, notes) does, on up
    // to `threads` threads (this one among them; fewer where the system refuses more).
    void readAll(const std::vector<std::string>& paths, unsigned threads);

    // What readEncodingFile(path, ReadDepth::SkipWide, notes) gave, its notes appended to
    // notes; false when path was not read ahead, or its read met a failure of the system
    // (short of descriptors or memory, which reads at the same moment can cause): the
    // caller then reads it itself. So a load comes to the same with or without this.
    bool take(const std::string& path, std::optional<EncodingDefinition>& definition,
              std::vector<LoadNote>& notes) const;

private:
    struct Result {
        std::string path;
        std::optional<EncodingDefinition> definition;
        std::vector<LoadNote> notes;
        bool kept = false;
    };
    std::vector<Result> results_;
    std::unordered_map<std::string_view, std::size_t> resultOf_;  // by path, into results_
};

}  // namespace t1xlfd
