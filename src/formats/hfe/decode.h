// The sectors of a track side, found in its cells as a floppy controller
// finds them: an ID field whose CRC holds, then the data field that follows
// it within the gap, its CRC checked.
#pragma once

#include <cstddef>

#include "formats/hfe/cells.h"

namespace bootlay::hfe {

// The most sectors a side is searched for, and the most bytes their data
// takes (a side of a cylinder's 65,535 bytes holds no more).
constexpr std::size_t max_sectors = 255;
constexpr std::size_t max_side_data = 65536 / 2 / 2;

struct FoundSector {
    unsigned char cylinder, head, number, size_code;
    bool has_data;       // a data field follows the ID
    bool deleted;        // its mark is a deleted-data one
    bool data_error;     // its CRC fails
    std::size_t mark_at;  // the data mark's first cell (MFM: the first sync's)
    std::size_t data_at;  // the first cell of the data's first byte
    std::size_t bytes_at; // its bytes in the scan's data
};

struct TrackScan {
    FoundSector sectors[max_sectors];
    std::size_t count = 0;
    unsigned char data[max_side_data];
    std::size_t data_used = 0;
    bool crowded = false;  // more sectors, or more data, than the bounds above
};

// Scans `n` cells in encoding `e` into `out`.
void scan_track(const unsigned char* cells, std::size_t n, Encoding e, TrackScan& out);

}  // namespace bootlay::hfe
