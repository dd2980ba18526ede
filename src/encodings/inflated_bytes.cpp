// zlib's gzgetc on a gzFile opened for reading (its gzread.c: gz_read, gz_fetch, gz_look,
// gz_decomp, gz_avail, gz_load), step for step, on inflate.
#include "inflated_bytes.hpp"

#include <unistd.h>

#include <cerrno>

namespace t1xlfd {

InflatedBytes::~InflatedBytes() {
    if (inflating_) inflateEnd(&stream_);
}

// The next byte, from the next step of the fill or from a new fill when this one is
// handed out; then the rest of what is inflated that the limit lets out.
int InflatedBytes::refill() {
    if (ended_) return -1;
    if (cut_ && left_ == 0) {
        ended_ = true;
        return -1;
    }
    if (at_ == fillEnd_ && !more()) {
        ended_ = true;
        return -1;
    }
    if (left_ == 0) {
        ended_ = tooLong_ = true;
        return -1;
    }
    end_ = at_ + std::min(static_cast<std::size_t>(fillEnd_ - at_), left_);
    left_ -= static_cast<std::size_t>(end_ - at_);
    return *at_++;
}

// Bytes past fillEnd_: the next step of the fill, or the next fill once it is whole. A
// step that adds nothing ends the fill.
bool InflatedBytes::more() {
    if (filling_) {
        if (!inflateStep()) return false;
        if (at_ != fillEnd_) return true;
    }
    return fetchSome();
}

void InflatedBytes::finishFill() {
    while (!ended_ && filling_)
        if (!inflateStep()) ended_ = true;
}

// gz_read of one byte: fills until one holds a byte; false at the end or on a failure.
bool InflatedBytes::fetchSome() {
    for (;;) {
        if (endOfFile_ && stream_.avail_in == 0) return false;
        if (!fetch()) return false;
        if (at_ != fillEnd_) return true;
    }
}

// gz_fetch: a fill, maybe empty at the end of the file; false on a failure.
bool InflatedBytes::fetch() {
    do {
        switch (how_) {
            case How::Look:
                if (!look()) return false;
                if (how_ == How::Look) return true;
                break;
            case How::Copy: {
                std::size_t got = 0;
                if (!load(fill_, kFillBytes, got)) return false;
                setFill(fill_, got);
                return true;
            }
            case How::Gzip:
                at_ = end_ = fillEnd_ = fill_;
                filling_ = true;
                if (!inflateStep()) return false;
                break;
        }
    } while (at_ == fillEnd_ && (!endOfFile_ || stream_.avail_in != 0));
    return true;
}

// gz_look: what comes next, a gzip member or plain bytes (which, when no member came
// before, are the fill).
bool InflatedBytes::look() {
    if (!inflating_) {
        if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) {  // gzip only
            problem_ = failure("cannot read", ENOMEM);
            return false;
        }
        inflating_ = true;
    }
    if (stream_.avail_in < 2) {
        if (!fillInput()) return false;
        if (stream_.avail_in == 0) return true;
    }
    if (stream_.avail_in > 1 && stream_.next_in[0] == 0x1f && stream_.next_in[1] == 0x8b) {
        inflateReset(&stream_);
        how_ = How::Gzip;
        plain_ = false;
        return true;
    }
    if (!plain_) {  // what follows a member is ignored
        stream_.avail_in = 0;
        endOfFile_ = true;
        setFill(fill_, 0);
        return true;
    }
    setFill(stream_.next_in, stream_.avail_in);
    stream_.avail_in = 0;
    how_ = How::Copy;
    return true;
}

// gz_decomp, a step of it: inflates until the step is full or the member ends, and ends
// the fill when it is full, the member ended, or the file ended inside the member (which
// keeps what the fill holds). Corrupt data loses the whole fill.
bool InflatedBytes::inflateStep() {
    stream_.next_out = fillEnd_;
    stream_.avail_out =
        static_cast<uInt>(std::min(kStepBytes, static_cast<std::size_t>(fill_ + kFillBytes - fillEnd_)));
    int status = Z_OK;
    bool fillEnds = false;
    do {
        if (stream_.avail_in == 0 && !fillInput()) return false;
        if (stream_.avail_in == 0) {
            fillEnds = true;
            break;
        }
        status = inflate(&stream_, Z_NO_FLUSH);
        if (status == Z_MEM_ERROR) problem_ = failure("cannot read", ENOMEM);
        if (status == Z_MEM_ERROR || status == Z_DATA_ERROR || status == Z_STREAM_ERROR || status == Z_NEED_DICT) {
            lostHandedOut_ = fillEnd_ != fill_;
            filling_ = false;
            return false;
        }
    } while (stream_.avail_out != 0 && status != Z_STREAM_END);
    fillEnd_ = stream_.next_out;
    if (status == Z_STREAM_END) how_ = How::Look;
    if (fillEnds || status == Z_STREAM_END || fillEnd_ == fill_ + kFillBytes) {
        filling_ = false;
        committed_ += static_cast<std::size_t>(fillEnd_ - fill_);
    }
    return true;
}

// gz_avail: input left over moved to the start, the rest of the input buffer read.
bool InflatedBytes::fillInput() {
    if (endOfFile_) return true;
    if (stream_.avail_in != 0) std::memmove(input_, stream_.next_in, stream_.avail_in);
    std::size_t got = 0;
    if (!load(input_ + stream_.avail_in, kInputBytes - stream_.avail_in, got)) return false;
    stream_.avail_in += static_cast<uInt>(got);
    stream_.next_in = input_;
    return true;
}

// gz_load: reads until length bytes came or the file ended (a read of 0, noted). A failed
// read, EINTR among them, is a failure.
bool InflatedBytes::load(unsigned char* buffer, std::size_t length, std::size_t& got) {
    got = 0;
    ssize_t n = 0;
    do {
        n = ::read(fd_, buffer + got, length - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    } while (got < length);
    if (n < 0) {
        problem_ = failure("cannot read", errno);
        return false;
    }
    if (n == 0) endOfFile_ = true;
    return true;
}

}  // namespace t1xlfd
