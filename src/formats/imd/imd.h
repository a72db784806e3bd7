// The IMD image format as the tool reads it: a text header ended by 0x1A,
// then tracks, each a track header and its sector records. What a track and
// a record look like is here, and nothing about boot areas.
#pragma once

#include <cstddef>

#include "core/disk.h"

namespace bootlay::imd {

// An image shorter than this has no header at all.
constexpr std::size_t header_block_size = 65;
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
// The count is one byte.
constexpr unsigned char max_sectors = 255;

// The head field's low bits: the head itself.
constexpr unsigned char head_number(unsigned char head) {
    return static_cast<unsigned char>(head & ~(cylinder_map_flag | head_map_flag));
}

constexpr std::size_t track_header_size(unsigned char head, unsigned char count) {
    std::size_t maps = 1 + ((head & cylinder_map_flag) ? 1 : 0) + ((head & head_map_flag) ? 1 : 0);
    return track_fields + maps * count;
}
constexpr std::size_t max_track_header = track_header_size(0xFF, max_sectors);

// A sector record: a type byte, then the whole sector, one byte that fills
// it (compressed), or nothing (unreadable).
constexpr unsigned char no_data = 0x00;
constexpr unsigned char max_record_type = 0x08;

// What each record type says of its sector.
constexpr SectorState record_states[max_record_type + 1] = {
    {Content::none, false, false},  // 0x00 unreadable
    {Content::data, false, false},  // 0x01 normal
    {Content::fill, false, false},  // 0x02 compressed
    {Content::data, true, false},   // 0x03 deleted
    {Content::fill, true, false},   // 0x04 deleted, compressed
    {Content::data, false, true},   // 0x05 data error
    {Content::fill, false, true},   // 0x06 data error, compressed
    {Content::data, true, true},    // 0x07 deleted, data error
    {Content::fill, true, true},    // 0x08 deleted, data error, compressed
};

// The record type of a state: the table read the other way.
constexpr unsigned char record_type(const SectorState& s) {
    for (unsigned char t = 0; t <= max_record_type; ++t)
        if (record_states[t].content == s.content && record_states[t].deleted == s.deleted &&
            record_states[t].data_error == s.data_error)
            return t;
    return no_data;
}

// The bytes of a record of this (valid) type after its type byte.
constexpr std::size_t record_data_size(unsigned char type, std::size_t sector) {
    switch (record_states[type].content) {
    case Content::data: return sector;
    case Content::fill: return 1;
    case Content::none: break;
    }
    return 0;
}

// The most bytes the layout's boot tracks can take once rewritten: maps of
// both kinds, every record in full.
constexpr std::size_t boot_output_max(const Layout& layout) {
    std::size_t size = 0;
    for (std::size_t t = 0; t < layout.track_count; ++t) {
        const BootTrack& track = layout.tracks[t];
        size += track_header_size(cylinder_map_flag | head_map_flag, track.sectors) +
                track.sectors * (1 + sector_size(track.size_code));
    }
    return size;
}

// The write holds the rewritten boot area back and inserts it whole once
// every sector that gets the system is there; only a boot area that
// outgrows this is put out in parts. It holds the largest system in the
// smallest sectors, a byte of each sector's record besides, and each boot
// track's header, maps and all.
constexpr std::size_t boot_hold_size =
    max_system_size + max_system_size / 128 + max_boot_tracks * max_track_header;
// The default boot area is always held back whole, as it always was.
static_assert(boot_output_max(default_layout()) <= boot_hold_size, "the default boot area fits the hold");
static_assert(boot_hold_size >= 1 + sector_size(max_size_code), "a spliced record fits the hold whole");

// The mode byte's data rate and recording mode.
constexpr const char* mode_names[] = {"500k FM", "300k FM", "250k FM", "500k MFM", "300k MFM", "250k MFM"};
constexpr unsigned char mode_count = sizeof mode_names / sizeof mode_names[0];

}  // namespace bootlay::imd
