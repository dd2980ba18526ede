// Reading one font file of a folder: which files are fonts, and the bytes of a font. The
// X server decides by content, whatever the suffix says, and so does this.
#pragma once

#include <cstddef>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "font/container.hpp"
#include "naming.hpp"
#include "problem.hpp"

namespace t1xlfd {

// Far above any real Type 1 font (the largest in Debian's packages are a few MiB).
inline constexpr std::size_t kLargestFont = 64u << 20;

// The cleartext header of a PFA must hold "eexec" within this many bytes.
inline constexpr std::size_t kLongestHeader = 4u << 20;

// Memory for a font read whole, each block starting on a page. The kernel copies a read
// from the page cache, whose pages start on a page too, with one string move; on some
// processors (AMD's Zen, measured here) that runs at less than half its speed when the
// destination is not aligned like its source within a cache line, and malloc's large
// blocks start 16 bytes past a page.
template <class T>
struct PageAligned {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{4096};
    PageAligned() = default;
    template <class U>
    PageAligned(const PageAligned<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
    void deallocate(T* p, std::size_t) { ::operator delete(p, kAlignment); }
    template <class U>
    bool operator==(const PageAligned<U>&) const { return true; }
};

// The bytes of a font read whole, reused from font to font.
using FontBytes = std::vector<unsigned char, PageAligned<unsigned char>>;

// What the first bytes of a file say it is (font/container.hpp).
using font::Container;
using font::containerOf;

// Reads the file NAME of the folder open as dirFd whole into bytes (reused from font to
// font, so a run allocates only while fonts grow), with read(2): it sees the file as it
// is, however it changes meanwhile, and tells a disk's read error at once. (A mapping costs
// more, its page tables set up and torn down for every font, and a file cut short under it
// raises SIGBUS.) Anything but a regular file (after following links) is passed over
// without being opened; so is a file too large to be a font, after its first bytes.
// listedRegular: the listing already said it is a regular file, not a link.
Problem readFontFile(int dirFd, const char* name, bool listedRegular, FontBytes& bytes);

// Names the font whose whole file is bytes: a PFB from the text of its first segment, a
// PFA from its first kLongestHeader bytes.
Problem nameFontFile(std::span<const unsigned char> bytes, XlfdName& out);

}  // namespace t1xlfd
