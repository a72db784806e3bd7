// The boot-track rewrite: where the system goes on the disk it serves, what
// becomes of every other record, the state of a run, and its two halves
// (header copy with system splice, then tail copy).
#pragma once

#include <cstddef>
#include <cstdint>

#include "rewrite/imd.h"
#include "rewrite/passage.h"

namespace bootlay {

// The boot layout: the first three tracks in file order hold 18 sectors of
// 128 bytes, then 9 of 512, then 9 of 512, whatever their sector numbers and
// record types. The system image is one run of bytes of the system file
// from offset 2048: track 0's sectors get 128-byte pieces, track 1's sectors
// and the two lowest-numbered sectors of track 2 the 512-byte pieces that
// follow, each track's sectors in the order of their numbers. Every size,
// offset and byte value of the layout is here.
namespace layout {
// An input shorter than this has no header at all.
constexpr std::size_t header_block_size = 65;
// How much of the text header is kept to be shown.
constexpr std::size_t shown_text_max = 64 * 1024;

struct BootTrack {
    unsigned char sectors;
    unsigned char size_code;
    std::size_t spliced;            // its lowest-numbered sectors that get the system
    std::uint64_t system_offset;    // where in the system file its pieces start
};
constexpr std::uint64_t system_start = 2048;
constexpr std::uint64_t system_large_start = 4352;
constexpr BootTrack boot_tracks[] = {
    {18, 0, 18, system_start},
    {9, 2, 9, system_large_start},
    {9, 2, 2, system_large_start + 9 * 512},
};
constexpr std::size_t boot_track_count = sizeof boot_tracks / sizeof boot_tracks[0];

// Short system files are padded as CP/M pads an unwritten sector.
constexpr unsigned char system_filler = 0xE5;
constexpr unsigned char spliced_type = 0x01;

// The boot tracks at their largest once rewritten: maps of both kinds, every
// record in full.
constexpr std::size_t boot_output_max() {
    std::size_t size = 0;
    for (const BootTrack& t : boot_tracks)
        size += imd::track_header_size(imd::cylinder_map_flag | imd::head_map_flag, t.sectors) +
                t.sectors * (1 + imd::sector_size(t.size_code));
    return size;
}

static_assert(system_start + 18 * 128 == system_large_start, "the system image is one run of bytes");
static_assert(imd::max_track_header <= Passage::max_piece &&
                  1 + imd::sector_size(2) <= Passage::max_piece &&
                  header_block_size <= Passage::max_piece,
              "every piece the rewrite looks at whole fits the passage");
}  // namespace layout

// Every record that does not get the system is written as data the disk
// holds plainly: whole sectors as normal data, compressed ones as normal
// compressed data, deleted and error marks cleared; a record without data
// stays one.
constexpr unsigned char plain_type(unsigned char type) {
    return type == imd::no_data ? imd::no_data : imd::holds_sector(type) ? 0x01 : 0x02;
}

// The text header as it is shown: up to its 0x1A or its first zero byte.
struct TextSpan {
    const unsigned char* begin;
    std::size_t size;
};

enum class Outcome {
    done,
    no_header,
    bad_layout,    // Run::bad_offset tells where
    image_read,    // the input image could not be read
    system_read,   // the system file could not be read or positioned
    output_write,  // the output image could not be written
};

// The state of one run: the passage from input to output image, through
// which every piece goes; the system file; what is kept of the text header
// to be shown once the output is complete; the boot tracks as rewritten.
struct Run {
    Passage image;
    int system_fd = -1;
    unsigned char text[layout::shown_text_max];
    std::size_t text_size = 0;
    std::uint64_t bad_offset = 0;
    unsigned char boot[layout::boot_output_max()];
    std::size_t boot_size = 0;

    TextSpan shown_text() const { return {text, text_size}; }
};

// Copies the text header and rewrites the three boot tracks, the system in
// their sectors. On done, the input stands after track 2, or at its end.
Outcome splice(Run& run);

// Copies the rest of the input image, track by track, to its end.
Outcome tail_copy(Run& run);

}  // namespace bootlay
