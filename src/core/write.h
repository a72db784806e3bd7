// The write: what becomes of every record, the state of a run, and its two
// halves (header copy with system splice, then tail copy).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/bounds.h"
#include "formats/imd/imd.h"
#include "core/layout.h"
#include "core/passage.h"
#include "core/reader.h"

namespace bootlay {

// Short system files are padded as CP/M pads an unwritten sector.
constexpr unsigned char system_filler = 0xE5;
constexpr unsigned char spliced_type = 0x01;

// Every record that does not get the system is written as data the disk
// holds plainly: whole sectors as normal data, compressed ones as normal
// compressed data, deleted and error marks cleared; a record without data
// stays one.
constexpr unsigned char plain_type(unsigned char type) {
    return type == imd::no_data ? imd::no_data : imd::holds_sector(type) ? 0x01 : 0x02;
}

// The default boot area is always held back whole, as it always was.
static_assert(boot_output_max(default_layout()) <= boot_hold_size, "the default boot area fits the hold");

// The state of a write: the system file, and the boot tracks as rewritten,
// held back until the whole boot area is there (see boot_hold_size).
struct Run : Reading {
    int system_fd = -1;
    unsigned char boot[boot_hold_size];
    std::size_t boot_size = 0;
};

// Copies the text header and rewrites the layout's boot tracks, the system
// in their sectors. On done, the input stands after the last boot track, or
// at its end.
Outcome splice(Run& run, const Layout& layout);

// Copies the rest of the input image, track by track, to its end.
Outcome tail_copy(Run& run);

}  // namespace bootlay
