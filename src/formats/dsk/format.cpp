// The DSK and EDSK modules: one parser for both forms and every use of it.
// The write changes no size in the container, so after the boot tracks it
// is a straight copy.
#include "formats/dsk/format.h"

#include <cstring>

#include "formats/dsk/disk_writer.h"
#include "formats/dsk/parser.h"

namespace bootlay::dsk {

namespace {

template <Kind kind>
bool recognise(const unsigned char* head, std::size_t n, std::int64_t) {
    const char* signature = kind == Kind::plain ? plain_signature : extended_signature;
    return n >= signature_size(kind) && std::memcmp(head, signature, signature_size(kind)) == 0;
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

}  // namespace

const ImageFormat plain_format = {"dsk",  "DSK",  false, disk_block_size, true, recognise<Kind::plain>,
                                  header<Kind::plain>, read<Kind::plain>, write<Kind::plain>,
                                  write_disk<Kind::plain>};
const ImageFormat extended_format = {"edsk", "EDSK", false, disk_block_size, true, recognise<Kind::extended>,
                                     header<Kind::extended>, read<Kind::extended>, write<Kind::extended>,
                                     write_disk<Kind::extended>};

}  // namespace bootlay::dsk
