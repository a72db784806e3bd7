// CRC-CCITT as the floppy controllers compute it over a field: polynomial
// 0x1021, most significant bit first, from 0xFFFF, over the mark and what
// follows it (in MFM the three sync bytes before the mark too).
#pragma once

#include <cstddef>
#include <cstdint>

namespace bootlay::hfe {

constexpr std::uint16_t crc_initial = 0xFFFF;

// of[k][b]: what byte b adds to the CRC with k bytes after it, so that
// sixteen bytes take sixteen independent lookups (of[0] is the usual
// table): the CRC so far waits on two of them a step, not on every byte.
constexpr std::size_t crc_slices = 16;
struct CrcTable {
    std::uint16_t of[crc_slices][256];
};

constexpr CrcTable make_crc_table() {
    CrcTable t{};
    for (unsigned b = 0; b < 256; ++b) {
        auto crc = static_cast<std::uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        t.of[0][b] = crc;
    }
    for (unsigned k = 1; k < crc_slices; ++k)
        for (unsigned b = 0; b < 256; ++b) {
            const std::uint16_t c = t.of[k - 1][b];
            t.of[k][b] = static_cast<std::uint16_t>(c << 8 ^ t.of[0][c >> 8]);
        }
    return t;
}
inline constexpr CrcTable crc_table = make_crc_table();

constexpr std::uint16_t crc_add(std::uint16_t crc, unsigned char byte) {
    return static_cast<std::uint16_t>(crc << 8 ^ crc_table.of[0][(crc >> 8 ^ byte) & 0xFF]);
}

// Sixteen bytes at a time, then eight: the CRC so far goes into the first
// two, and each byte's part is looked up by how many follow it.
constexpr std::uint16_t crc_of(const unsigned char* p, std::size_t n, std::uint16_t crc = crc_initial) {
    const auto& t = crc_table.of;
    for (; n >= 16; n -= 16, p += 16)
        crc = static_cast<std::uint16_t>(t[15][p[0] ^ (crc >> 8)] ^ t[14][p[1] ^ (crc & 0xFF)] ^ t[13][p[2]] ^
                                         t[12][p[3]] ^ t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^
                                         t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^
                                         t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]]);
    for (; n >= 8; n -= 8, p += 8)
        crc = static_cast<std::uint16_t>(t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^
                                         t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    for (; n > 0; --n) crc = crc_add(crc, *p++);
    return crc;
}

// The same for a sector's data, faster where the processor multiplies
// without carries (crc.cpp).
std::uint16_t crc_of_field(const unsigned char* p, std::size_t n, std::uint16_t crc);

// The CRC of n bytes of one value.
constexpr std::uint16_t crc_of_run(unsigned char byte, std::size_t n, std::uint16_t crc) {
    const unsigned char eight[8] = {byte, byte, byte, byte, byte, byte, byte, byte};
    for (; n >= 8; n -= 8) crc = crc_of(eight, 8, crc);
    return crc_of(eight, n, crc);
}

}  // namespace bootlay::hfe
