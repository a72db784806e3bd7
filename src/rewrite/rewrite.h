// The boot-track rewrite: the one disk layout it serves, the state of a run,
// and its two halves (header copy with system splice, then tail copy).
#pragma once

#include <cstddef>
#include <cstdint>

#include "rewrite/passage.h"

namespace bootlay {

// The image layout: a 65-byte header block (42 bytes of text header ended by
// 0x1A, then track 0's 23-byte track header), track 0 with 18 records of
// 1 + 128 bytes, then tracks of a 14-byte track header and 9 records of
// 1 + 512 bytes. Every size, offset and byte value the tool relies on is here.
namespace layout {
constexpr std::size_t header_block_size = 65;
constexpr unsigned char text_header_end = 0x1A;
constexpr std::size_t text_header_end_offset = 41;
constexpr std::size_t boot_track_header_offset = text_header_end_offset + 1;

constexpr std::size_t boot_sectors = 18;
constexpr std::size_t boot_sector_size = 128;
constexpr unsigned char boot_size_code = 0;

constexpr std::size_t track_header_size = 14;
constexpr std::size_t track_sectors = 9;
constexpr std::size_t large_sector_size = 512;
constexpr unsigned char large_size_code = 2;

// Fields of a track header: mode, cylinder, head, sector count, size code.
constexpr std::size_t head_field = 2;
constexpr std::size_t count_field = 3;
constexpr std::size_t size_field = 4;
constexpr unsigned char head_map_flags = 0x80 | 0x40;  // cylinder map, head map

constexpr std::uint64_t system_start = 2048;
constexpr std::uint64_t system_large_start = 4352;
constexpr std::size_t spliced_large_records = 11;

constexpr unsigned char record_type_written = 0x01;
// Short system files are padded as CP/M pads an unwritten sector.
constexpr unsigned char system_filler = 0xE5;

constexpr std::size_t record_size = 1 + large_sector_size;

// Everything the splice reads from the input: header block, track 0, track
// 1's header, the 11 spliced large records and track 2's header among them.
constexpr std::uint64_t boot_area_size =
    header_block_size + boot_sectors * (1 + boot_sector_size) + track_header_size +
    spliced_large_records * (1 + large_sector_size) + track_header_size;

static_assert(system_start + boot_sectors * boot_sector_size == system_large_start,
              "the system image is one run of bytes");
static_assert(record_size <= Passage::max_piece && header_block_size <= Passage::max_piece,
              "every piece fits the passage");
}  // namespace layout

// True for the record types that carry the whole sector: normal, deleted,
// with error, deleted with error. Compressed and data-less ones do not.
constexpr bool record_carries_sector(unsigned char type) {
    return type == 0x01 || type == 0x03 || type == 0x05 || type == 0x07;
}

// What a text header prints as: from the first byte that is not 0x1A up to
// the next 0x1A, a zero byte, or the end of the block.
struct TextSpan {
    const unsigned char* begin;
    std::size_t size;
};
TextSpan text_header(const unsigned char* block, std::size_t size);

enum class Outcome {
    done,
    no_header,
    bad_layout,    // Run::bad_offset tells where
    image_read,    // the input image could not be read
    system_read,   // the system file could not be read or positioned
    output_write,  // the output image could not be written
};

// The state of one run: the passage from input to output image, whose
// current piece is the record buffer every record and track header goes
// through; the system file; and the count of large records written so far.
struct Run {
    Passage image;
    int system_fd = -1;
    std::uint64_t large_count = 0;
    // The header block, kept to be shown once the output is complete.
    unsigned char header[layout::header_block_size] = {};
    std::uint64_t bad_offset = 0;
};

// Copies the header block and writes the system image over track 0 and the
// first 11 large sectors. On done, both images stand at track 2's third
// record and large_count is 11.
Outcome splice(Run& run);

// Copies the rest of the input image, record by record, to its end.
Outcome tail_copy(Run& run);

}  // namespace bootlay
