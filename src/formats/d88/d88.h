// The D88 container as the tool reads it. Numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bootlay::d88 {

// The header: the disk's name (NUL-ended), reserved bytes, write
// protection, media type, the disk's size in the file, then the offsets of
// the tracks from the disk's first byte, entry 2C+H for cylinder C, head H
// (0: not in the file). The lowest offset is where the header ends: after
// 164 entries, or after 160 as some writers have it.
constexpr std::size_t name_field = 0x00;
constexpr std::size_t name_size = 17;
constexpr std::size_t protect_field = 0x1A;
constexpr std::size_t media_field = 0x1B;
constexpr unsigned char media_2hd = 0x20;
constexpr std::size_t disk_size_field = 0x1C;
constexpr std::size_t table_field = 0x20;
constexpr std::size_t header_fields = table_field;
constexpr std::size_t table_entries = 164;
constexpr std::size_t header_size = table_field + 4 * table_entries;  // 0x2B0
constexpr std::size_t short_header_size = table_field + 4 * 160;      // 0x2A0
constexpr unsigned char protected_on = 0x10;

// A sector: a 16-byte header, then its data.
constexpr std::size_t number_field = 0x02;      // R
constexpr std::size_t size_code_field = 0x03;   // N: 128 << N bytes
constexpr std::size_t count_field = 0x04;       // sectors in this track, 2 bytes
constexpr std::size_t density_field = 0x06;
constexpr std::size_t deleted_field = 0x07;
constexpr std::size_t status_field = 0x08;
constexpr std::size_t data_size_field = 0x0E;   // 2 bytes
constexpr std::size_t sector_header_size = 16;

constexpr unsigned char deleted_mark = 0x10;
// The controller's status: 0 read well; 0x10 read well, deleted data;
// anything else an error (0xA0 ID CRC, 0xB0 data CRC, 0xE0 no address
// mark, 0xF0 no data mark).
constexpr unsigned char status_normal = 0x00;
constexpr unsigned char status_deleted = 0x10;

constexpr unsigned char density_double = 0x00;
constexpr unsigned char density_single = 0x40;
constexpr unsigned char density_high = 0x01;

constexpr std::uint32_t u16(const unsigned char* p) { return p[0] | std::uint32_t{p[1]} << 8; }
constexpr std::uint32_t u32(const unsigned char* p) {
    return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace bootlay::d88
