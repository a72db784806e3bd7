// Builds disk images and system files of the layout bootlay serves, and says
// independently what bootlay must make of them. Used by the tests, the demo,
// the benchmark and the fuzz corpus; there are no binary fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<unsigned char>;

// Offsets in an image: the header block's text, track headers and records.
constexpr std::size_t header_block = 65;
constexpr std::size_t boot_record = 1 + 128;
constexpr std::size_t large_record = 1 + 512;
constexpr std::size_t track_header = 14;
constexpr std::size_t track_size = track_header + 9 * large_record;
constexpr std::size_t boot_area_end =
    header_block + 18 * boot_record + 2 * track_header + 11 * large_record;

// Offset of the type byte of a record; track 0 has sectors 0..17, later
// tracks 0..8.
std::size_t record_offset(unsigned track, unsigned sector);
// Offset of the track header of track 1 or later (track 0's is at 42).
std::size_t track_header_offset(unsigned track);

// An image of tracks 0..tracks-1, every sector stored in full (type 0x01)
// with data that differs from sector to sector.
Bytes image(unsigned tracks);
// A system file of the given size whose bytes differ from the image's.
Bytes system_file(std::size_t size);

// What bootlay must write for this image and system file: the same bytes,
// but every record typed 0x01 and the boot area's sector data taken from the
// system file from byte 2048 on (0xE5 where it has ended). The image may be
// cut short anywhere after the boot area.
Bytes rewritten(const Bytes& image, const Bytes& system);

// Where bootlay must refuse an image of 65 bytes or more, worked out from
// the fixed offsets of the layout: the first byte in file order that breaks
// it, or the image's length when it ends inside the boot area. Nothing when
// the image is accepted.
std::optional<std::size_t> layout_error(const Bytes& image);

// An unnamed file in memory holding these bytes, positioned at its start,
// and everything a file descriptor's file holds.
int memory_file(const Bytes& bytes);
Bytes file_contents(int fd);

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);

}  // namespace fixture
