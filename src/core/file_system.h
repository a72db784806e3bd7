// A diskdef's CP/M file system, as cpmtools reads it: where its boot
// sectors end, how its logical tracks and sectors lie on the image's
// physical ones (the side order, the skew), its blocks and its directory.
// Made once from the diskdef's keys; what reads a disk by it is
// named/file_survey.h.
#pragma once

#include <cstddef>

#include "core/boot_area.h"
#include "core/libdsk_formats.h"

namespace bootlay {

// What a diskdef says of its file system, as read.
struct FileSystemKeys {
    unsigned long seclen = 0, tracks = 0, sectrk = 0, boottrk = 0, bootsec = 0;
    unsigned long blocksize = 0, maxdir = 0, skew = 0, dirblks = 0;
    bool has_bootsec = false;
    unsigned char skewtab[max_track_sectors] = {};
    std::size_t skewtab_count = 0;  // 0: none given
    bool bad_skewtab = false;       // a value that is not a sector number
};

constexpr std::size_t directory_entry_bytes = 32;

struct FileSystem {
    bool usable = false;
    unsigned long seclen = 0, sectrk = 0;
    // The disk as its logical tracks lie on the image's: `tracks` logical
    // ones over cylinders and heads, in the side order.
    unsigned long tracks = 0, cylinders = 0, heads = 1;
    Sides sides = Sides::alt;
    unsigned long boot_sectors = 0;
    unsigned long blocksize = 0, maxdir = 0, dir_blocks = 0, blocks = 0;
    // A logical sector's physical one, as the rank of its number on the
    // track (cpmtools counts both from 0), and the other way: sectrk bytes
    // each, in the maps define_file_system was given, so that a table of
    // diskdefs holds only as many as their tracks have sectors (two maps of
    // the most a track holds in each entry put its pages in every run).
    const unsigned char* rank = nullptr;
    const unsigned char* logical = nullptr;

    unsigned long sectors_per_block() const { return blocksize / seclen; }
    unsigned long directory_sectors() const {
        return (maxdir * directory_entry_bytes + seclen - 1) / seclen;
    }
    // Block numbers take two bytes once there are more than 256 blocks.
    bool wide_pointers() const { return blocks > 256; }
    // The image's track that holds a logical sector (counted from the
    // disk's first), and the rank of its physical sector there.
    unsigned long track_of(unsigned long sector) const {
        return physical_track(sector / sectrk, cylinders, heads, sides);
    }
    unsigned rank_of(unsigned long sector) const { return rank[sector % sectrk]; }
};

// The room a file system's two maps take.
constexpr std::size_t file_system_maps_size(unsigned long sectrk) { return 2 * sectrk; }

// The file system of a diskdef whose tracks lie as `cylinders`, `heads`
// and `sides` say; unusable where its numbers make none (a block that is
// not whole sectors, a skew table that is no permutation, no data blocks).
// Its maps are put in `maps`, file_system_maps_size(keys.sectrk) bytes (at
// most that of max_track_sectors), which must outlive it; what it put
// there is of no use when it is unusable.
FileSystem define_file_system(const FileSystemKeys& keys, unsigned long cylinders, unsigned long heads, Sides sides,
                              unsigned char* maps);

}  // namespace bootlay
