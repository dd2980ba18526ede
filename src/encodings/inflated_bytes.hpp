// The bytes of an encoding file, plain or gzip, as libfontenc's gzgetc hands them out.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "problem.hpp"

namespace t1xlfd {

// The bytes of the file open on fd, one at a time: -1 at the end. zlib's reading of a
// gzFile, made again on its public inflate interface with the buffers zlib gives a gzFile
// by default (libfontenc sets none), so that a broken stream gives the bytes libfontenc
// gets:
// - a file that does not start with the gzip magic passes through as it is;
// - a gzip stream is inflated a fill of kFillBytes at a time (less at the end of a member),
//   and zlib hands out no byte of a fill before it is whole. A fill that meets corrupt
//   data, or a wrong check value at the end of the member, is lost whole and ends the
//   stream; one cut short by the end of the file is kept and ends it. The input is read
//   kInputBytes at a time, which fixes within which fill a check value is reached;
// - after a member comes another member; anything else after one is ignored.
// A read error or a shortage of memory ends the stream too and is kept for the caller, as
// is a stream longer than the limit.
//
// Here a fill is handed out as it is inflated, kStepBytes at a time, as the reader of a
// file whose header is all that is wanted needs a few KiB of it. So a fill can break after
// bytes of it were handed out: lostHandedOut() then tells that what was read is not what
// libfontenc reads, which is the stream cut at committed(), where the broken fill starts.
class InflatedBytes {
    static constexpr bool isKeywordByte(unsigned char c) { return c > ' ' && c <= '~' && c != '#'; }

public:
    static constexpr std::size_t kInputBytes = 8192;  // zlib's GZBUFSIZE
    static constexpr std::size_t kFillBytes = 2 * kInputBytes;
    static constexpr std::size_t kStepBytes = 2048;

    // cut: a stream that ends after cut bytes, for a read again of one that lost a fill.
    InflatedBytes(int fd, std::size_t limit, std::optional<std::size_t> cut = {})
        : fd_(fd), left_(cut.value_or(limit)), cut_(cut.has_value()) {}
    ~InflatedBytes();
    InflatedBytes(const InflatedBytes&) = delete;
    InflatedBytes& operator=(const InflatedBytes&) = delete;

    int next() { return at_ < end_ ? *at_++ : refill(); }

    // Passes over the bytes up to the next '\n' or NUL, and it, as a loop of next() until
    // one of them would; that byte, or -1 at the end.
    int skipPastNewline() {
        for (;;) {
            const auto left = static_cast<std::size_t>(end_ - at_);
            const auto* newline = static_cast<const unsigned char*>(std::memchr(at_, '\n', left));
            const std::size_t line = newline != nullptr ? static_cast<std::size_t>(newline - at_) : left;
            if (const void* nul = std::memchr(at_, '\0', line)) {
                at_ = static_cast<const unsigned char*>(nul) + 1;
                return 0;
            }
            if (newline != nullptr) {
                at_ = newline + 1;
                return '\n';
            }
            at_ = end_;
            const int c = refill();
            if (c <= 0 || c == '\n') return c;
        }
    }

    // Appends to word the bytes that follow while they are printable and no '#', until word
    // holds max: as a loop of next() would. The byte that ended it, or word's last byte
    // when it reached max.
    int appendKeywordBytes(std::string& word, std::size_t max) {
        for (;;) {
            if (word.size() >= max) return static_cast<unsigned char>(word.back());
            const unsigned char* stop = at_ + std::min(static_cast<std::size_t>(end_ - at_), max - word.size());
            const unsigned char* p = at_;
            while (p < stop && isKeywordByte(*p)) ++p;
            word.append(reinterpret_cast<const char*>(at_), static_cast<std::size_t>(p - at_));
            at_ = p;
            if (p < stop) return *at_++;  // a byte that ends the keyword
            if (word.size() >= max) continue;
            const int c = refill();
            if (c < 0 || !isKeywordByte(static_cast<unsigned char>(c))) return c;
            word += static_cast<char>(c);
        }
    }

    // The fill being handed out inflated to its end, as zlib inflates it before it hands
    // out a byte of it: for the end of a read that may have stopped inside a fill.
    void finishFill();

    bool tooLong() const { return tooLong_; }
    const Problem& problem() const { return problem_; }
    bool lostHandedOut() const { return lostHandedOut_; }
    std::size_t committed() const { return committed_; }

private:
    enum class How : std::uint8_t { Look, Copy, Gzip };  // zlib's LOOK, COPY, GZIP

    int refill();
    bool more();
    bool fetchSome();
    bool fetch();
    bool look();
    bool inflateStep();
    bool fillInput();
    bool load(unsigned char* buffer, std::size_t length, std::size_t& got);
    void setFill(unsigned char* start, std::size_t length) {
        at_ = end_ = start;
        fillEnd_ = start + length;
        committed_ += length;
    }

    int fd_;
    std::size_t left_;  // bytes the limit (or the cut) lets out still
    bool cut_;
    const unsigned char* at_ = nullptr;   // the next byte to hand out
    const unsigned char* end_ = nullptr;  // of those let out by the limit
    unsigned char* fillEnd_ = nullptr;    // of the fill, or of what is inflated of it
    bool ended_ = false;
    bool tooLong_ = false;
    Problem problem_;

    How how_ = How::Look;
    bool plain_ = true;       // no gzip member met: a file without the magic passes through
    bool endOfFile_ = false;  // a read gave 0
    bool inflating_ = false;  // stream_ is set up
    bool filling_ = false;    // fill_ holds part of a fill, up to fillEnd_
    bool lostHandedOut_ = false;
    std::size_t committed_ = 0;  // bytes of the whole fills before the one handed out
    z_stream stream_{};
    unsigned char input_[kInputBytes];
    unsigned char fill_[kFillBytes];
};

}  // namespace t1xlfd
