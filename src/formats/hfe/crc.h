// CRC-CCITT as the floppy controllers compute it over a field: polynomial
// 0x1021, most significant bit first, from 0xFFFF, over the mark and what
// follows it (in MFM the three sync bytes before the mark too).
#pragma once

#include <cstddef>
#include <cstdint>

namespace bootlay::hfe {

constexpr std::uint16_t crc_initial = 0xFFFF;

struct CrcTable {
    std::uint16_t of[256];
};

constexpr CrcTable make_crc_table() {
    CrcTable t{};
    for (unsigned b = 0; b < 256; ++b) {
        auto crc = static_cast<std::uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        t.of[b] = crc;
    }
    return t;
}
inline constexpr CrcTable crc_table = make_crc_table();

constexpr std::uint16_t crc_add(std::uint16_t crc, unsigned char byte) {
    return static_cast<std::uint16_t>(crc << 8 ^ crc_table.of[(crc >> 8 ^ byte) & 0xFF]);
}

constexpr std::uint16_t crc_of(const unsigned char* p, std::size_t n, std::uint16_t crc = crc_initial) {
    for (std::size_t i = 0; i < n; ++i) crc = crc_add(crc, p[i]);
    return crc;
}

}  // namespace bootlay::hfe
