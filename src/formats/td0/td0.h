// The TeleDisk archive format as the tool reads it: a 12-byte header, then
// (compressed as a whole when the signature is "td") an optional comment
// block and the tracks, each a track header and its sectors, each a sector
// header and, for most, a data block. Numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bootlay::td0 {

// The header: signature, volume sequence, check sequence, version, data
// rate, drive type, stepping, DOS allocation flag, sides, then the CRC of
// the ten bytes before it.
constexpr std::size_t header_size = 12;
constexpr std::size_t version_field = 4;
constexpr std::size_t rate_field = 5;
constexpr std::size_t stepping_field = 7;
constexpr std::size_t sides_field = 9;
constexpr std::size_t header_crc_field = 10;
constexpr unsigned char comment_flag = 0x80;  // in the stepping byte
constexpr unsigned char fm_flag = 0x80;       // in the data rate, and in a track's head
// The compression of the second version on: before it "td" meant another.
constexpr unsigned char first_lzhuf_version = 20;

// The comment block: its CRC (of the rest of it), the text's length, the
// date and time (year since 1900, month from 0), then the text, its lines
// ended by zero bytes.
constexpr std::size_t comment_header_size = 10;

// A track header: sector count, cylinder, head, then the low byte of the
// CRC of those three. A count of 0xFF ends the archive.
constexpr std::size_t track_header_size = 4;
constexpr unsigned char end_of_tracks = 0xFF;

// A sector header: cylinder, head, number, size code, flags, then the low
// byte of the CRC of the sector's data.
constexpr std::size_t sector_header_size = 6;
constexpr unsigned char flag_data_error = 0x02;
constexpr unsigned char flag_deleted = 0x04;
// Skipped as unallocated, or an ID read with no data after it: no data
// block follows.
constexpr unsigned char flags_no_data = 0x10 | 0x20;

// A data block: its length (counting the method byte), the method, then
// the encoded sector.
enum Method : unsigned char {
    method_raw = 0,       // the sector as it is
    method_pattern = 1,   // a count, then a 2-byte pattern repeated count times
    method_runs = 2,      // runs: 0, a length and as many literal bytes; or
                          // T > 0, a count and a pattern of 2 << (T - 1) bytes
};
// The pattern lengths of run types above 2 are read two ways by the
// archive's readers; they are refused rather than guessed.
constexpr unsigned char max_run_type = 2;

// The CRC every field's check uses: polynomial 0xA097, from 0, most
// significant bit first; a byte at a time through a table.
constexpr std::uint16_t crc_step(std::uint16_t crc) {
    for (int i = 0; i < 8; ++i)
        crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0xA097 : crc << 1);
    return crc;
}
struct CrcTable {
    std::uint16_t of[256];
};
constexpr CrcTable make_crc_table() {
    CrcTable t{};
    for (unsigned b = 0; b < 256; ++b) t.of[b] = crc_step(static_cast<std::uint16_t>(b << 8));
    return t;
}
inline constexpr CrcTable crc_table = make_crc_table();
constexpr std::uint16_t crc_add(std::uint16_t crc, unsigned char byte) {
    return static_cast<std::uint16_t>(crc << 8 ^ crc_table.of[(crc >> 8 ^ byte) & 0xFF]);
}
constexpr std::uint16_t crc_of(const unsigned char* p, std::size_t n, std::uint16_t crc = 0) {
    for (std::size_t i = 0; i < n; ++i) crc = crc_add(crc, p[i]);
    return crc;
}

constexpr unsigned le16(const unsigned char* p) { return p[0] | unsigned{p[1]} << 8; }

}  // namespace bootlay::td0
