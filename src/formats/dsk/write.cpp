// The DSK and EDSK rows, and the write: one reader for both forms and
// every use of it (read.h). The write changes no size in the container, so
// after the boot tracks it is a straight copy.
#include "formats/dsk/row.h"

#include <cstring>

#include "formats/dsk/create.h"
#include "formats/dsk/read.h"

namespace bootlay::dsk {

namespace {

template <Kind kind>
bool recognise(const unsigned char* head, std::size_t n, std::int64_t) {
    return n >= signature_size(kind) && std::memcmp(head, signature_of(kind), signature_size(kind)) == 0;
}

template <Kind kind>
Outcome header(Reading& reading) {
    return read_header(reading, kind);
}

template <Kind kind>
Outcome read(Reading& reading, const Layout& layout, DiskVisitor& visitor, Extent extent) {
    return read_tracks(reading, kind, layout, visitor, extent);
}

template <Kind kind>
Outcome write(Reading& reading, const Layout& layout, SystemSource& system, DiskVisitor& visitor) {
    if (Outcome o = read_tracks(reading, kind, layout, visitor, Extent::boot_tracks, &system); o != Outcome::done)
        return o;
    std::uint64_t done = 0;
    return reading.image.skip(~std::uint64_t{0}, done) ? Outcome::done : passage_fault(reading);
}

template <Kind kind>
constexpr ImageFormat dsk_format(const char* name, const char* display_name, const char* title, unsigned evidence) {
    return {
        .name = name,
        .display_name = display_name,
        .title = title,
        .extensions = {},
        .evidence = evidence,
        .write_falls_back = false,
        .records_geometry = true,
        .least = disk_block_size,
        .byte_positions = true,
        .recognise = recognise<kind>,
        .could_hold = nullptr,
        .read_header = header<kind>,
        .read_tracks = read<kind>,
        .write_tracks = write<kind>,
        .create = create<kind>,
    };
}

}  // namespace

const ImageFormat plain_format = dsk_format<Kind::plain>("dsk", "DSK", "a DSK image", 4);
const ImageFormat extended_format = dsk_format<Kind::extended>("edsk", "EDSK", "an EDSK image", 3);

}  // namespace bootlay::dsk
