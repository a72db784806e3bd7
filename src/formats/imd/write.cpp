// The IMD row, and the write: the one reader (read.h) with the rewrite of
// the boot area (rewrite.h), whose records may grow.
#include "formats/imd/row.h"

#include <cstring>

#include "core/format_state.h"
#include "formats/imd/create.h"
#include "formats/imd/imd.h"
#include "formats/imd/read.h"
#include "formats/imd/rewrite.h"

namespace bootlay::imd {

// Only the size is set: bytes of the hold at or past it are never read.
BootRewrite::BootRewrite(Reading& reading, SystemSource& system)
    : reading_(reading), system_(system), hold_(make_state<Hold>(reading)) {
    hold_.size = 0;
}

// Empties the hold when n more bytes would overrun it; an exact fit stays. A flush is all it can
// do, so n itself must not exceed the hold's size.
Outcome BootRewrite::room(std::size_t n) {
    return hold_.size + n > sizeof hold_.bytes ? flush() : Outcome::done;
}

Outcome BootRewrite::keep(const unsigned char* p, std::size_t n) {
    if (Outcome o = room(n); o != Outcome::done) return o;
    if (n > 0) std::memcpy(hold_.bytes + hold_.size, p, n);
    hold_.size += n;
    return Outcome::done;
}

// The record is a type byte and the whole sector, 129 bytes for a sector of 128, even where the
// stored one was a fill record of 2.
Outcome BootRewrite::splice(std::uint32_t from, std::size_t sector) {
    if (Outcome o = room(1 + sector); o != Outcome::done) return o;
    // Taken after room(), since a flush there moves the end of the hold back to 0.
    unsigned char* record = hold_.bytes + hold_.size;
    if (Outcome o = system_.fill(from, record + 1, sector); o != Outcome::done) return o;
    record[0] = record_type({Content::data, false, false});
    // Counted only once the fill has succeeded, so a failed one leaves no partial record in the
    // hold.
    hold_.size += 1 + sector;
    return Outcome::done;
}

Outcome BootRewrite::flush() {
    if (!reading_.image.insert(hold_.bytes, hold_.size)) return passage_fault(reading_);
    hold_.size = 0;
    return Outcome::done;
}

namespace {

// The length test comes first, so a shorter head is never compared; the space after IMD must match
// too.
bool recognise(const unsigned char* head, std::size_t n, std::int64_t) {
    return n >= 4 && std::memcmp(head, "IMD ", 4) == 0;
}

Outcome read(Reading& reading, const Layout& layout, DiskVisitor& visitor, Extent extent) {
    return read_tracks(reading, layout, visitor, extent);
}

// The rewrite has no flush on destruction: its last held bytes go out only if flush() is called
// during the read.
Outcome write(Reading& reading, const Layout& layout, SystemSource& system, DiskVisitor& visitor) {
    BootRewrite rewrite(reading, system);
    return read_tracks(reading, layout, visitor, Extent::whole_image, &rewrite);
}

}  // namespace

// The tool's first format: an image that no format recognises is written
// as IMD, as it always was.
const ImageFormat format = {
    .name = "imd",
    .display_name = "IMD",
    .title = "an IMD image",
    .extensions = {"imd"},
    .evidence = 6,
    .write_falls_back = true,
    .records_geometry = true,
    .least = header_block_size,
    .byte_positions = true,
    .recognise = recognise,
    .could_hold = nullptr,
    .read_header = read_text_header,
    .read_tracks = read,
    .write_tracks = write,
    .create = create,
};

}  // namespace bootlay::imd
