// D88 and raw sector images of the fixture's disks, for the tests: no
// Debian tool writes D88, and a raw image is a disk's sectors laid end to
// end. The same disk as IMD, D88 and raw lets the tests hold the forms'
// results on each against one another.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "fixture.h"

namespace formats {

using fixture::Bytes;

struct D88Options {
    std::string name = "CPM SYSTEM";
    unsigned char protect = 0x00;  // 0x10: write-protected
    unsigned char media = 0x00;    // 2D
    bool short_table = false;      // 160 entries (a 0x2A0 header), as some writers have it
};

// The disk as D88: track C.H at table entry 2C+H (each track's after the
// one before in the file), a sector per record in stored order with its
// number and the maps' cylinder and head; FM tracks single density, the
// rest double; compressed records stored whole; deleted records marked
// 0x10, those with a data error given status 0xB0; a data-less record
// stored with no data (status 0xF0); a track of no sectors left out of the
// table.
Bytes d88(const fixture::Disk& disk, const D88Options& options = {});

// Where each track and sector header lands in d88(disk).
struct D88TrackAt {
    std::size_t entry;                 // the table entry's offset
    std::size_t start;                 // the track's first byte
    std::vector<std::size_t> sectors;  // each sector header's first byte
};
std::vector<D88TrackAt> d88_offsets(const fixture::Disk& disk, const D88Options& options = {});

// The disk's sectors end to end: each track's in the order of their
// numbers, compressed ones whole; a data-less record as 0xE5 bytes.
Bytes raw(const fixture::Disk& disk);

// What the write makes of the disk in a format that keeps every other
// byte: the layout's tracks' lowest-numbered sectors (ties in stored
// order) hold the system file's bytes from the layout's offset on (padded
// with 0xE5), as normal data; nothing else changes. Worked out on the
// description, apart from the tool.
fixture::Disk with_system(fixture::Disk disk, const Bytes& system, const fixture::Layout& layout);

}  // namespace formats
