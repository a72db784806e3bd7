// The IMD image format as the tool reads it: a text header ended by 0x1A,
// then tracks, each a track header and its sector records. What a track and
// a record look like is here, and nothing about boot areas.
#pragma once

#include <cstddef>

namespace bootlay::imd {

constexpr unsigned char text_header_end = 0x1A;

// A track header: mode, cylinder, head, sector count, sector size code, then
// the sector numbering map, a cylinder map when the head byte says so, and a
// head map when it says so, one byte per sector each.
constexpr std::size_t mode_field = 0;
constexpr std::size_t cylinder_field = 1;
constexpr std::size_t head_field = 2;
constexpr std::size_t count_field = 3;
constexpr std::size_t size_field = 4;
constexpr std::size_t track_fields = 5;
constexpr std::size_t sector_map = track_fields;
constexpr unsigned char cylinder_map_flag = 0x80;
constexpr unsigned char head_map_flag = 0x40;
constexpr unsigned char max_size_code = 6;
// The count is one byte.
constexpr unsigned char max_sectors = 255;

constexpr std::size_t sector_size(unsigned char size_code) {
    return std::size_t{128} << size_code;
}

constexpr std::size_t track_header_size(unsigned char head, unsigned char count) {
    std::size_t maps = 1 + ((head & cylinder_map_flag) ? 1 : 0) + ((head & head_map_flag) ? 1 : 0);
    return track_fields + maps * count;
}
constexpr std::size_t max_track_header = track_header_size(0xFF, max_sectors);

// A sector record: a type byte, then the whole sector (normal, deleted, with
// a data error, or both: 0x01, 0x03, 0x05, 0x07), one byte that fills it
// (compressed: 0x02, 0x04, 0x06, 0x08), or nothing (0x00: unreadable).
constexpr unsigned char no_data = 0x00;
constexpr unsigned char max_record_type = 0x08;

constexpr bool holds_sector(unsigned char type) { return type % 2 == 1; }

// The bytes of a record of this (valid) type after its type byte.
constexpr std::size_t record_data_size(unsigned char type, std::size_t sector) {
    return type == no_data ? 0 : holds_sector(type) ? sector : 1;
}

}  // namespace bootlay::imd
