// Text written out in batches of some 64 KiB: one write for many short lines, and nothing
// more after a write failed.
#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace t1xlfd {

// Hands each line of a text (an index) to `line`, in order, with its newline; false as soon
// as `line` returns false. May be called again for the same lines.
using LineVisitor = std::function<bool(std::string_view line)>;

// Takes text a piece at a time; false, with errno set, when it cannot (standard output
// closed, a full disk).
using TextSink = std::function<bool(std::string_view text)>;

class BatchedText {
public:
    static constexpr std::size_t kBatchSize = 64 << 10;

    explicit BatchedText(TextSink sink) : sink_(std::move(sink)) { pending_.reserve(kBatchSize); }
    BatchedText(const BatchedText&) = delete;
    BatchedText& operator=(const BatchedText&) = delete;

    // Adds text; once the batch holds kBatchSize bytes, it goes to the sink. False from the
    // first failed write on, and nothing more is written.
    bool put(std::string_view text) {
        if (error_ != 0) return false;
        pending_.append(text);
        return pending_.size() < kBatchSize || flush();
    }
    // Writes what is pending; false from the first failed write on, error() saying why.
    bool flush() {
        if (error_ == 0 && !pending_.empty() && !sink_(pending_)) error_ = errno != 0 ? errno : EIO;
        pending_.clear();
        return error_ == 0;
    }
    int error() const { return error_; }

private:
    TextSink sink_;
    std::string pending_;
    int error_ = 0;  // of the first failed write
};

}  // namespace t1xlfd
