// The sizes that bound the tool's buffers, each named once. Every buffer is
// of a fixed size, whatever the image and the layout.
#pragma once

#include <cstddef>

#include "formats/imd/imd.h"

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
// every record that gets the system is there; only a boot area that
// outgrows this is put out in parts. It holds the largest system in the
// smallest sectors with their type bytes, and every boot track's header
// with both maps.
constexpr std::size_t boot_hold_size = max_system_size + max_system_size / imd::sector_size(0) +
                                       max_boot_tracks * imd::max_track_header;
static_assert(boot_hold_size >= 1 + imd::sector_size(imd::max_size_code),
              "a spliced record fits the hold whole");

}  // namespace bootlay
