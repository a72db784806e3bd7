// The CPCEMU DSK container and its extended form (EDSK), as the tool reads
// them: a 256-byte disk information block, then one track block per track
// and side, each a 256-byte track information block and the sectors' data.
// The plain form gives every track block one size; the extended form keeps
// each track block's size in the disk block and each sector's stored length
// in its entry. Numbers are little-endian.
#pragma once

#include <cstddef>

#include "core/disk.h"

namespace bootlay::dsk {

enum class Kind { plain, extended };

constexpr std::size_t disk_block_size = 256;
constexpr char plain_signature[] = "MV - CPC";
constexpr char extended_signature[] = "EXTENDED CPC DSK File";
constexpr std::size_t signature_size(Kind k) {
    return k == Kind::plain ? sizeof plain_signature - 1 : sizeof extended_signature - 1;
}
constexpr const char* signature_of(Kind k) { return k == Kind::plain ? plain_signature : extended_signature; }

// The disk information block.
constexpr std::size_t creator_field = 0x22;
constexpr std::size_t creator_size = 14;
constexpr std::size_t tracks_field = 0x30;
constexpr std::size_t sides_field = 0x31;
constexpr std::size_t track_size_field = 0x32;  // plain: every track block's size (2 bytes)
constexpr std::size_t size_table = 0x34;        // extended: a byte per track block, its size / 256
constexpr std::size_t max_table_entries = disk_block_size - size_table;
constexpr unsigned max_sides = 2;

// The track information block.
constexpr std::size_t track_info_size = 256;
constexpr char track_signature[] = "Track-Info";
constexpr std::size_t track_signature_size = sizeof track_signature - 1;
constexpr std::size_t cylinder_field = 0x10;
constexpr std::size_t head_field = 0x11;
constexpr std::size_t rate_field = 0x12;       // extended: data rate
constexpr std::size_t recording_field = 0x13;  // extended: FM or MFM
constexpr std::size_t size_code_field = 0x14;
constexpr std::size_t count_field = 0x15;
constexpr std::size_t sector_list = 0x18;
constexpr std::size_t entry_size = 8;
// The entries must stay inside the track information block.
constexpr unsigned max_sectors = (track_info_size - sector_list) / entry_size;  // 29

// A sector information entry: its ID (C, H, R, N), the controller's two
// status registers as the sector was read, and (extended) the bytes stored.
constexpr std::size_t entry_number = 2;
constexpr std::size_t entry_size_code = 3;
constexpr std::size_t entry_st1 = 4;
constexpr std::size_t entry_st2 = 5;
constexpr std::size_t entry_length = 6;

// Status bits: a data error (in the ID or the data field), a deleted-data
// mark, and the ones that say the sector had no data to read: a missing
// address mark, no such sector, a missing data address mark.
constexpr unsigned char st1_data_error = 0x20;
constexpr unsigned char st2_data_error = 0x20;
constexpr unsigned char st2_deleted = 0x40;
constexpr unsigned char st1_no_data = 0x01 | 0x04;
constexpr unsigned char st2_no_data = 0x01;

// What the status registers say of a sector.
constexpr SectorState sector_state(unsigned char st1, unsigned char st2) {
    SectorState s;
    if ((st1 & st1_no_data) || (st2 & st2_no_data)) s.content = Content::none;
    s.deleted = (st2 & st2_deleted) != 0;
    s.data_error = (st1 & st1_data_error) || (st2 & st2_data_error);
    return s;
}

// The extended form's data rate and recording mode, as the list shows them;
// 0 in both means the track records neither.
constexpr const char* rate_names[] = {"?", "DD", "HD", "ED"};
constexpr const char* recording_names[] = {"?", "FM", "MFM"};

}  // namespace bootlay::dsk
