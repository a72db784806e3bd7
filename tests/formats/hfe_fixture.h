// HFE images of the fixture's disks, written by the test tree's own encoder
// of FM and MFM tracks: floptool writes no HFE, and no Debian tool writes
// FM, mixed density, version 3's opcodes, bad CRCs or weak areas.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "fixture.h"

namespace formats {

using fixture::Bytes;

// Something wrong with one sector, by its track in file order and its place
// on the track.
struct HfeFault {
    enum Kind { id_crc, data_crc, weak } kind;
    std::size_t track, sector;
};

struct HfeOptions {
    int version = 1;        // 1 or 3
    unsigned rate = 0;      // kbit/s; 0: the first track's IMD mode's
    unsigned rpm = 0;       // 0: 360 at 500 kbit/s, else 300
    unsigned char interface_mode = 0x07;
    bool write_protected = false;
    // Version 3: a NOP before every sector, an index and a bit rate
    // opcode at the start, and a skip of cells in gap 4b.
    bool opcodes = false;
    std::vector<HfeFault> faults;
};

// The disk as HFE: tracks C.H of the disk (the side its head says, a
// second side when any track has one), sectors in stored order at the IBM
// gaps of their encoding (IMD modes 0-2 FM, 3-5 MFM), gap 3 shrunk to fit;
// FM tracks of a disk otherwise MFM as track 0's alternate encoding (only
// track 0 may be FM then); normal, deleted and data-error records as such
// (the CRC made wrong), data-less ones as an ID without data.
Bytes hfe(const fixture::Disk& disk, const HfeOptions& options = {});

// The cells of one side of a cylinder of hfe()'s output, version 1: its
// bytes taken out of the halves of the blocks they share.
Bytes hfe_side(const Bytes& image, unsigned cylinder, unsigned side);

// Where the cells of a sector's data field (its mark to its CRC's end)
// lie in hfe_side(), as the writer put them.
struct HfeSpan {
    std::size_t first, end;  // cells
};
HfeSpan hfe_data_span(const fixture::Disk& disk, const HfeOptions& options, std::size_t track,
                      std::size_t sector);

}  // namespace formats
