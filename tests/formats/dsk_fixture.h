// Builds CPCEMU DSK and EDSK images from a description, and says from the
// description alone what bootlay's write must make of one: the test tree's
// own writer of the container, so that no test needs a binary image.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "fixture.h"

namespace fixture::dsk {

struct Sector {
    unsigned char cylinder = 0, head = 0, number = 1, size_code = 2;
    unsigned char st1 = 0, st2 = 0;
    Bytes data;  // as stored: its size is the entry's length in EDSK
};

struct Track {
    unsigned char cylinder = 0, head = 0, size_code = 2;
    unsigned char rate = 0, recording = 0;  // EDSK's mode; plain DSK writes them too
    std::vector<Sector> sectors;
    bool absent = false;  // EDSK: not in the file (a size of 0 in the table)
    std::size_t block = 0;  // EDSK: the block's size, 0 for the least that holds it
};

struct Disk {
    bool extended = true;
    std::string creator = "bootlay test";
    unsigned char tracks = 0, sides = 1;  // the header's; build() takes them from `blocks` when 0
    std::size_t track_size = 0;           // plain: 0 for the least that holds every block
    std::vector<Track> blocks;            // in file order: cylinder 0 side 0, cylinder 0 side 1, ...
    Bytes trailer;                        // bytes after the last block
};

Bytes build(const Disk& disk);

// Offsets in build(disk): a track block, a sector's entry, a sector's data.
std::size_t block_at(const Disk& disk, std::size_t t);
std::size_t entry_at(const Disk& disk, std::size_t t, std::size_t i);
std::size_t data_at(const Disk& disk, std::size_t t, std::size_t i);

// A disk whose first tracks have the layout's geometry, every later one that
// of the last boot track; `sides` sides; sector numbers from `first` in the
// stored order of an interleave by `step`; data that differs from sector to
// sector. EDSK tracks record DD or HD, FM for 128-byte sectors, MFM for
// larger.
Disk disk_for(const fixture::Layout& layout, unsigned tracks, bool extended, unsigned sides = 1,
              unsigned first = 1, unsigned step = 1);

// The disk the write must make: the sectors that get the system, each
// boot track's `used` lowest-numbered (ties in stored order), hold its bytes
// from the layout's offset on (0xE5 past the system file's end), their
// status cleared; nothing else changed.
Disk written(Disk disk, const Bytes& system, const fixture::Layout& layout);

}  // namespace fixture::dsk
