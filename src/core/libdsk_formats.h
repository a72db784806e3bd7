// libdsk's built-in formats, as cpmtools' diskdefs name them with
// libdsk:format: how each lays out a disk (cylinders, heads, sectors, the
// first sector's number), the order its logical tracks take over the two
// sides, and the rate and encoding it is recorded at. One table, so that
// every reader of a diskdef places its tracks alike.
#pragma once

#include <cstddef>

namespace bootlay {

// Which physical track a logical one is: an image holds cylinder after
// cylinder, head 0 then head 1. alt: logical track n is cylinder n/heads,
// head n%heads; outback: head 0 outwards, then head 1 back inwards; outout:
// head 0 outwards, then head 1 outwards again.
enum class Sides : unsigned char { alt, outback, outout };

// libdsk's rates: 500 kbit/s (1.44 MB 3.5"), 300 (360 KB 5.25" in a
// 1.2 MB drive), 250 (720 KB 3.5"), 1000 (2.88 MB).
enum class Rate : unsigned char { hd, dd, sd, ed };

struct LibdskFormat {
    const char* name;
    unsigned cylinders, heads, sectors, sector_size;
    unsigned char sector_base;  // the first sector's number
    Sides sides;
    Rate rate;
    bool fm;  // single density; MFM otherwise
};

// The format of that name, or nullptr.
const LibdskFormat* find_libdsk_format(const char* name);

// Every format in the table, for its tests.
const LibdskFormat* libdsk_formats(std::size_t& count);

// A machine's disk that its diskdef describes but for a fact its keys
// cannot say and it names no libdsk format for: the first sector's number
// (cpmtools, through libdsk, numbers such a disk's sectors from 1). It is
// the diskdef's only while the diskdef has the disk's geometry.
struct MachineFormat {
    const char* diskdef;
    unsigned cylinders, heads, sectors, sector_size;
    unsigned char sector_base;
};

// The machine's disk a diskdef of that name and geometry is of, or nullptr.
const MachineFormat* find_machine_format(const char* diskdef, unsigned long cylinders, unsigned long heads,
                                         unsigned long sectors, unsigned long sector_size);

// The image's track (cylinder * heads + head) that holds a logical track,
// under a side order, on a disk of `cylinders` cylinders and `heads` heads.
constexpr unsigned long physical_track(unsigned long logical, unsigned long cylinders, unsigned long heads,
                                       Sides sides) {
    if (heads != 2 || sides == Sides::alt) return logical;
    if (logical < cylinders) return logical * 2;
    const unsigned long back = sides == Sides::outback ? 2 * cylinders - 1 - logical : logical - cylinders;
    return back * 2 + 1;
}

// The other way: the logical track an image's track holds.
constexpr unsigned long logical_track(unsigned long physical, unsigned long cylinders, unsigned long heads,
                                      Sides sides) {
    if (heads != 2 || sides == Sides::alt) return physical;
    const unsigned long cylinder = physical / 2;
    if (physical % 2 == 0) return cylinder;
    return sides == Sides::outback ? 2 * cylinders - 1 - cylinder : cylinders + cylinder;
}

}  // namespace bootlay
