// The HFE container as the tool reads it. Numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bootlay::hfe {

// The header, 512 bytes, the rest of them 0xFF.
constexpr std::size_t header_size = 512;
constexpr std::size_t signature_size = 8;
constexpr char signature_v1[] = "HXCPICFE";
constexpr char signature_v3[] = "HXCHFEV3";
constexpr std::size_t revision_field = 0x08;
constexpr std::size_t cylinders_field = 0x09;
constexpr std::size_t sides_field = 0x0A;
constexpr std::size_t encoding_field = 0x0B;   // 0 ISO/IBM MFM, 1 Amiga MFM, 2 ISO/IBM FM, 3 emulator FM
constexpr std::size_t rate_field = 0x0C;       // kbit/s, 2 bytes
constexpr std::size_t rpm_field = 0x0E;        // 2 bytes, often 0
constexpr std::size_t interface_field = 0x10;
constexpr std::size_t list_field = 0x12;       // the track list's block, 2 bytes
constexpr std::size_t write_allowed_field = 0x14;  // 0x00: write-protected
constexpr std::size_t single_step_field = 0x15;
constexpr std::size_t alt_side0_field = 0x16;  // 0x00: 0x17 is track 0 side 0's own encoding
constexpr std::size_t alt_side1_field = 0x18;  // the same for side 1, 0x19

constexpr unsigned char encoding_mfm = 0x00;
constexpr unsigned char encoding_amiga_mfm = 0x01;
constexpr unsigned char encoding_fm = 0x02;
constexpr unsigned char encoding_emu_fm = 0x03;

// Blocks of 512 bytes; the track list one entry of 4 a cylinder: its
// data's block, and its length in bytes, both sides together.
constexpr std::size_t block_size = 512;
constexpr std::size_t list_entry_size = 4;
// A cylinder's data: blocks, each the next 256 bytes of side 0 then of side 1.
constexpr std::size_t half_block = 256;
constexpr std::size_t max_cylinder = 0xFFFF;
constexpr std::size_t max_side = (max_cylinder + 1) / 2;

// Version 3 puts opcodes in place of a byte of cells, stored as its cells
// are (the first bit in time the least significant), as is the byte that
// follows them: a bit rate, or the count of cells the byte after it skips.
constexpr unsigned char reversed(unsigned char b) {
    unsigned char r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<unsigned char>(r | ((b >> i) & 1) << (7 - i));
    return r;
}
constexpr unsigned char op_nop = reversed(0xF0);
constexpr unsigned char op_index = reversed(0xF1);
constexpr unsigned char op_rate = reversed(0xF2);
constexpr unsigned char op_skip = reversed(0xF3);
constexpr unsigned char op_random = reversed(0xF4);
constexpr bool is_opcode(unsigned char stored) {
    return stored == op_nop || stored == op_index || stored == op_rate || stored == op_skip || stored == op_random;
}

constexpr std::uint32_t u16(const unsigned char* p) { return p[0] | std::uint32_t{p[1]} << 8; }

}  // namespace bootlay::hfe
