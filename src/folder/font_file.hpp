// Reading one font file of a folder: which files are fonts, and the bytes of a font. The
// X server decides by content, whatever the suffix says, and so does this.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "type1_container.hpp"
#include "naming.hpp"
#include "problem.hpp"

namespace t1xlfd {

// Far above any real Type 1 font (the largest in Debian's packages are a few MiB).
inline constexpr std::size_t kLargestFont = 64u << 20;

// The cleartext header of a PFA must hold "eexec" within this many bytes.
inline constexpr std::size_t kLongestHeader = 4u << 20;

// The bytes of a font read whole: one block, reused from font to font and replaced only by
// a larger one, so that a run allocates only while fonts grow. It starts on a page: the
// kernel copies a read from the page cache, whose pages start on a page too, with one
// string move, which on some processors (AMD's Zen) runs at less than half
// its speed when the destination is not aligned like its source within a cache line; and
// malloc's large blocks start 16 bytes past a page. Its memory is touched only by what is
// read into it, never zeroed first.
class FontBytes {
public:
    FontBytes() = default;
    FontBytes(const FontBytes&) = delete;
    FontBytes& operator=(const FontBytes&) = delete;
    ~FontBytes();

    // Room for size bytes at data(), what was there gone; throws std::bad_alloc.
    unsigned char* makeRoom(std::size_t size);
    void setSize(std::size_t size) { size_ = size; }
    std::span<const unsigned char> bytes() const { return {data_, size_}; }

private:
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// What the first bytes of a file say it is (type1_container.hpp).

// Reads the file NAME of the folder open as dirFd whole into bytes (reused from font to
// font, so a run allocates only while fonts grow), with read(2): it sees the file as it
// is, however it changes meanwhile, and tells a disk's read error at once; faster than a
// mapping (mapFontFile), at the cost of the buffer. Anything but a regular file (after
// following links) is passed over without being opened; so is a file too large to be a
// font, after its first bytes. listedRegular: the listing already said it is a regular
// file, not a link.
Problem readFontFile(int dirFd, const char* name, bool listedRegular, FontBytes& bytes);

// A font file mapped into memory, unmapped with the object.
class MappedFont {
public:
    MappedFont() = default;
    MappedFont(const MappedFont&) = delete;
    MappedFont& operator=(const MappedFont&) = delete;
    ~MappedFont();
    std::span<const unsigned char> bytes() const { return {data_, size_}; }

private:
    friend Problem mapOpenFont(int fd, MappedFont& font);
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

// readFontFile without a copy: the file is mapped, its pages those of the page cache, which
// takes no memory of the run's own, but costs more time than a copy (page tables set up
// and torn down). Should the file be cut short while it is mapped, reading past its new end
// raises SIGBUS: only for processes that can die of that without harm, such as the index's
// workers, whose fonts are then read again.
Problem mapFontFile(int dirFd, const char* name, bool listedRegular, MappedFont& font);

// Names the font whose whole file is bytes: a PFB from the text of its first segment, a
// PFA from its first kLongestHeader bytes.
Problem nameFontFile(std::span<const unsigned char> bytes, XlfdName& out);

}  // namespace t1xlfd
