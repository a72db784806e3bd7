// The sizes that bound the tool's buffers, each named once. Every buffer is
// of a fixed size, whatever the image and the layout.
#pragma once

#include <cstddef>


namespace bootlay {

// An input shorter than this has no header at all.
constexpr std::size_t header_block_size = 65;
// How much of the text header is kept to be shown.
constexpr std::size_t shown_text_max = 64 * 1024;

// A boot layout has up to this many tracks, holding a system of up to
// 64 KiB: a CP/M system lives in the 8080's address space.
constexpr std::size_t max_boot_tracks = 16;
constexpr std::size_t max_system_size = 64 * 1024;

// The write holds the rewritten boot area back and inserts it whole once
// every sector that gets the system is there; only a boot area that
// outgrows this is put out in parts. It holds the largest system in the
// smallest sectors, a byte of each sector's record besides, and each boot
// track's own header of up to max_boot_track_header bytes (an IMD track
// header with both maps, the largest any format has).
constexpr std::size_t max_boot_track_header = 5 + 3 * 255;
constexpr std::size_t boot_hold_size =
    max_system_size + max_system_size / 128 + max_boot_tracks * max_boot_track_header;

// A refusal for a directory where the system goes names this many of its
// files, each as "15:FILENAME.TYP" at the longest.
constexpr std::size_t directory_names_kept = 2;
constexpr std::size_t directory_name_max = sizeof "15:FILENAME.TYP";

}  // namespace bootlay
