// The text a dictionary of a Type 1 font is parsed from, addressed by offset: the cleartext
// part as it lies in memory, or the private part decrypted (eexec, key 55665) a block at a
// time from the cipher bytes of its container. Nothing is allocated: both keep their
// buffers inside them (the ring about 64 KiB), for the reader's stack.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "container.hpp"
#include "eexec.hpp"

namespace t1xlfd {

using Offset = std::int64_t;

// Cipher bytes in order, handed out as contiguous pieces: PFB binary segments one after
// the other, the rest of a binary PFA, or the hex digits of a PFA decoded a block at a time.
class CipherSource {
public:
    enum class Kind { Segments, Binary, Hex };

    void init(std::span<const unsigned char> file, Kind kind, std::size_t pos) {
        file_ = file;
        kind_ = kind;
        pos_ = pos;
        segmentLeft_ = 0;
        hexFirst_ = hexLast_ = 0;
    }

    // At most max next cipher bytes; the caller never asks beyond the counted length.
    std::span<const unsigned char> next(std::size_t max) {
        switch (kind_) {
            case Kind::Binary: {
                const std::size_t n = std::min(max, file_.size() - pos_);
                const auto piece = file_.subspan(pos_, n);
                pos_ += n;
                return piece;
            }
            case Kind::Segments: {
                // Segment headers were checked before: each is 0x80 0x02 and a length in range.
                while (segmentLeft_ == 0 && pos_ + kSegmentHeaderSize <= file_.size()) {
                    segmentLeft_ = segmentLength(file_.data() + pos_);
                    pos_ += kSegmentHeaderSize;
                }
                const std::size_t n = std::min({max, segmentLeft_, file_.size() - pos_});
                const auto piece = file_.subspan(pos_, n);
                pos_ += n;
                segmentLeft_ -= n;
                return piece;
            }
            case Kind::Hex:
                if (hexFirst_ == hexLast_) {
                    hexFirst_ = 0;
                    hexLast_ = decodeHex(file_, pos_, hexBlock_);
                }
                const std::size_t n = std::min(max, hexLast_ - hexFirst_);
                const auto piece = std::span<const unsigned char>(hexBlock_.data() + hexFirst_, n);
                hexFirst_ += n;
                return piece;
        }
        return {};
    }

    // Where the memory of the pieces handed out begins: the bytes from there up to a piece
    // may be read (the file, or the block of decoded hex digits the piece lies in).
    const unsigned char* readableFrom() const { return kind_ == Kind::Hex ? hexBlock_.data() : file_.data(); }

private:
    std::span<const unsigned char> file_;
    Kind kind_ = Kind::Binary;
    std::size_t pos_ = 0;
    std::size_t segmentLeft_ = 0;
    std::array<unsigned char, 4096> hexBlock_;
    std::size_t hexFirst_ = 0, hexLast_ = 0;
};

// The text one dictionary is parsed from, addressed by offset: either plain bytes in
// memory (the cleartext part) or the decrypted private part, decrypted lazily a block of
// kDecryptBlock bytes at a time into a ring that keeps the last kWindow bytes. Skipping
// binary data moves the key without decrypting; a block may reach a few bytes into the
// binary data after "RD ", which costs nothing more than the block and changes nothing
// (the cipher runs on through charstrings and text alike).
class Text {
public:
    static constexpr std::size_t kWindow = 1 << 16;

    void initPlain(std::span<const unsigned char> bytes) {
        bytes_ = bytes.data();
        mask_ = ~std::size_t{0};
        limit = static_cast<Offset>(bytes.size());
        frontier_ = limit;
        window_ = limit;
    }

    void initCipher(CipherSource* source, std::size_t length) {
        bytes_ = ring_.data();
        mask_ = kWindow - 1;
        source_ = source;
        pending_ = {};
        limit = static_cast<Offset>(length);
        frontier_ = 0;
        window_ = static_cast<Offset>(kWindow);
        key_ = kEexecKey;
        overflow = false;
    }

    // The byte at o, 0 <= o < limit.
    // WARNING: hot path, called for every byte the parser looks at; measured by
    // bench/read_fonts.cpp.
    unsigned char at(Offset o) {
        if (o >= frontier_) [[unlikely]] {
            decryptThrough(o);
        } else if (frontier_ - o > window_) [[unlikely]] {
            overflow = true;
            return ' ';
        }
        return bytes_[static_cast<std::size_t>(o) & mask_];
    }

    // The byte at o when it is at hand (decrypted and inside the window; o < limit then):
    // at(o) without the decryption or the overflow it may bring. False for any other o.
    bool peek(Offset o, unsigned char& c) const {
        if (o >= frontier_ || o >= limit || frontier_ - o > window_) return false;
        c = bytes_[static_cast<std::size_t>(o) & mask_];
        return true;
    }

    // The bytes from o on that are at hand in one piece (at least one, o < limit): what
    // scanning loops walk without a call a byte. A byte out of the window reads as ' ',
    // as at() has it.
    std::span<const unsigned char> view(Offset o) {
        if (o >= frontier_) {
            decryptThrough(o);
            if (o >= frontier_) return {&kOutOfWindow, 1};  // the source ran dry, as at()
        } else if (frontier_ - o > window_) {
            overflow = true;
            return {&kOutOfWindow, 1};
        }
        const std::size_t at = static_cast<std::size_t>(o) & mask_;
        // The limit is below the frontier only while a scan is narrowed to a token.
        const auto ahead = static_cast<std::size_t>(std::min(frontier_, limit) - o);
        return {bytes_ + at, bytes_ == ring_.data() ? std::min(ahead, kWindow - at) : ahead};
    }

    // The same, with the text up to `want` bytes from o decrypted first where there is so much.
    std::span<const unsigned char> view(Offset o, Offset want) {
        if (bytes_ == ring_.data()) {
            const Offset last = std::min(limit - 1, o + want - 1);
            if (last >= frontier_) decryptThrough(last);
        }
        return view(o);
    }

    // Binary data up to o will not be read: pass over it.
    void skipTo(Offset o) {
        if (bytes_ != ring_.data() || o <= frontier_) return;
        while (frontier_ < o) {
            const auto piece = take(static_cast<std::size_t>(o - frontier_));
            if (piece.empty()) break;
            key_ = skipKey(key_, piece.data(), piece.size(),
                           static_cast<std::size_t>(piece.data() - source_->readableFrom()));
            frontier_ += static_cast<Offset>(piece.size());
        }
        frontier_ = o;
    }

    // The lean loop over entries that each end in binary data passed over (/Subrs, /CharStrings), from
    // o, where the text is decrypted up to less than a block past o: one more block is
    // decrypted into the ring, as view(o, kDecryptBlock) would decrypt it, and handed to
    // step(block, o, end), which reads the entry's text from the kDecryptBlock bytes at
    // block (the bytes from o on) and returns true with end, the offset past its binary
    // data, or false. The key is then moved over that data, and the loop goes on from end.
    // It stops where step returns false (the block it was given stays decrypted, as view()
    // leaves it) or the block cannot be had in one piece of the cipher bytes taken from the
    // source before the limit; returns where it stopped. The state lives in locals while it
    // runs.
    template <class Step>
    Offset passEntries(Offset o, Step&& step) {
        if (bytes_ != ring_.data()) return o;
        std::uint16_t key = key_;
        Offset frontier = frontier_;
        const unsigned char* cipher = pending_.data();
        std::size_t left = pending_.size();
        constexpr auto kBlock = static_cast<Offset>(kDecryptBlock);
        for (;;) {
            const std::size_t at = static_cast<std::size_t>(o) & (kWindow - 1);
            if (o < 4 || o > frontier || frontier - o >= kBlock || at + kDecryptBlock > kWindow ||
                limit - frontier < kBlock || left < kDecryptBlock)
                break;
            const std::size_t next = static_cast<std::size_t>(frontier) & (kWindow - 1);
            key = decryptBlock(key, cipher, kDecryptBlock, ring_.data() + next);
            if (next + kDecryptBlock > kWindow)
                std::memcpy(ring_.data(), ring_.data() + kWindow, next + kDecryptBlock - kWindow);
            cipher += kDecryptBlock;
            left -= kDecryptBlock;
            frontier += kBlock;
            Offset end = 0;
            if (!step(static_cast<const unsigned char*>(ring_.data() + at), o, end)) break;
            o = end;
            if (end <= frontier) continue;
            const auto n = static_cast<std::size_t>(end - frontier);
            if (n > left) {  // the data runs on into the next piece of the source
                key_ = key, frontier_ = frontier, pending_ = {cipher, left};
                skipTo(end);
                key = key_, frontier = frontier_, cipher = pending_.data(), left = pending_.size();
                continue;
            }
            // The block's cipher bytes lie right in front of the data: skipKey may read them.
            key = skipKey(key, cipher, n, kDecryptBlock);
            cipher += n;
            left -= n;
            frontier = end;
        }
        key_ = key, frontier_ = frontier, pending_ = {cipher, left};
        return o;
    }

    Offset limit = 0;
    bool overflow = false;

private:
    // The next at most max cipher bytes. The source is asked for all it has in one piece
    // up to the private part's end (never beyond: past the last binary segment of a PFB
    // lies the next segment's header), and that piece is handed out bit by bit.
    std::span<const unsigned char> take(std::size_t max) {
        if (pending_.empty()) pending_ = source_->next(static_cast<std::size_t>(limit - frontier_));
        const auto piece = pending_.first(std::min(max, pending_.size()));
        pending_ = pending_.subspan(piece.size());
        return piece;
    }

    // Decrypts block after block until the byte at o is there.
    void decryptThrough(Offset o) {
        while (frontier_ <= o) {
            const auto want = std::min<Offset>(static_cast<Offset>(kDecryptBlock), limit - frontier_);
            const auto piece = take(static_cast<std::size_t>(want));
            if (piece.empty()) return;
            const std::size_t at = static_cast<std::size_t>(frontier_) & (kWindow - 1);
            // The ring has kDecryptBlock bytes to spare at its end; what lands there wraps.
            key_ = decryptBlock(key_, piece.data(), piece.size(), ring_.data() + at);
            if (at + piece.size() > kWindow)
                std::memcpy(ring_.data(), ring_.data() + kWindow, at + piece.size() - kWindow);
            // FreeType reads the four leading random bytes as spaces.
            for (Offset i = frontier_; i < 4 && i < frontier_ + static_cast<Offset>(piece.size()); ++i) {
                ring_[static_cast<std::size_t>(i)] = ' ';
            }
            frontier_ += static_cast<Offset>(piece.size());
        }
    }

    static constexpr unsigned char kOutOfWindow = ' ';

    const unsigned char* bytes_ = nullptr;
    std::size_t mask_ = 0;
    CipherSource* source_ = nullptr;
    std::span<const unsigned char> pending_;  // taken from the source, not yet passed
    Offset frontier_ = 0;
    Offset window_ = 0;
    std::uint16_t key_ = kEexecKey;
    std::array<unsigned char, kWindow + kDecryptBlock> ring_;
};

}  // namespace t1xlfd
