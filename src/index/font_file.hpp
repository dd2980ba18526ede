// Reading one font file of a folder: which files are fonts, and the bytes of a font. The
// X server decides by content, whatever the suffix says, and so does this.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include <csetjmp>

#include "font/container.hpp"
#include "naming.hpp"
#include "problem.hpp"

namespace t1xlfd {

// Far above any real Type 1 font (the largest in Debian's packages are a few MiB).
inline constexpr std::size_t kLargestFont = 64u << 20;

// The cleartext header of a PFA must hold "eexec" within this many bytes.
inline constexpr std::size_t kLongestHeader = 4u << 20;

// What the first bytes of a file say it is (font/container.hpp).
using font::Container;
using font::containerOf;

// Reads the file NAME of the folder open as dirFd whole into bytes (reused from font to
// font, so a run allocates only while fonts grow). Anything but a regular file (after
// following links) is passed over without being opened; so is a file too large to be a
// font, after its first bytes. listedRegular: the listing already said it is a regular
// file, not a link.
Problem readFontFile(int dirFd, const char* name, bool listedRegular, std::vector<unsigned char>& bytes);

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

// readFontFile without the copy: the file is mapped. Should the file be truncated while it
// is mapped, reading past its new end raises SIGBUS: read its bytes within readMapped, or
// in a process that can die of that without harm, such as the index's workers, whose
// fonts are then read again.
Problem mapFontFile(int dirFd, const char* name, bool listedRegular, MappedFont& font);

// Runs read() over the bytes of a mapped font and says whether it ran to its end: false
// when the file shrank under the mapping meanwhile, which raises SIGBUS as a byte past its
// new end is read (read() is then left where it was, by a jump), or when SIGBUS cannot be
// caught (read() is not run). So read() must touch no
// other memory that a fault could leave half written and hold nothing that needs releasing
// (the font readers allocate nothing). For the one thread of this process; a SIGBUS from
// anywhere else still ends it.
template <class Read>
bool readMapped(std::span<const unsigned char> bytes, Read read);

// Names the font whose whole file is bytes: a PFB from the text of its first segment, a
// PFA from its first kLongestHeader bytes.
Problem nameFontFile(std::span<const unsigned char> bytes, XlfdName& out);

namespace detail {

// Where a SIGBUS raised by a read of [from, to) jumps to.
struct BusErrorLanding {
    sigjmp_buf jump;
    const unsigned char* from;
    const unsigned char* to;
};
// Makes landing the one in use (null: none), the handler installed at the first call;
// false when it cannot be.
bool landBusErrorsAt(BusErrorLanding* landing);

}  // namespace detail

template <class Read>
bool readMapped(std::span<const unsigned char> bytes, Read read) {
    detail::BusErrorLanding landing;
    landing.from = bytes.data();
    landing.to = bytes.data() + bytes.size();
    if (!detail::landBusErrorsAt(&landing)) return false;
    // The handler runs with SIGBUS unblocked (SA_NODEFER): no mask to save or restore.
    const bool finished = sigsetjmp(landing.jump, 0) == 0;
    if (finished) read();
    detail::landBusErrorsAt(nullptr);
    return finished;
}

}  // namespace t1xlfd
