// Text kept back to back in blocks that never move: a view of what was kept stays valid
// while the store lives, moves included. The entries of 100,000 fonts cost their bytes
// this way, not a few allocations each and a vector that doubles.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace t1xlfd {

class TextStore {
public:
    // Room for size bytes, kept: to be filled by the caller.
    char* room(std::size_t size) {
        if (size > left_) {
            const std::size_t block = std::max(kBlockSize, size);
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
            next_ = blocks_.back().get();
            left_ = block;
        }
        char* kept = next_;
        next_ += size;
        left_ -= size;
        return kept;
    }
    // A copy of text, kept; an empty text costs nothing.
    std::string_view keep(std::string_view text) {
        if (text.empty()) return {};
        char* kept = room(text.size());
        std::memcpy(kept, text.data(), text.size());
        return {kept, text.size()};
    }

private:
    static constexpr std::size_t kBlockSize = 64 << 10;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

}  // namespace t1xlfd
