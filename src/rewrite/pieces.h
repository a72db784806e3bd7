// The steps both halves of the rewrite share: checking the bytes that decide
// where later pieces fall, and copying a track header.
#pragma once

#include "rewrite/rewrite.h"

namespace bootlay {

inline Outcome refuse(Run& run, std::uint64_t offset) {
    run.bad_offset = offset;
    return Outcome::bad_layout;
}

// The first wrong byte of a track header's head, count and size fields,
// looking only at the n bytes present; -1 when those are right.
inline long bad_track_field(const unsigned char* piece, std::size_t n, unsigned char sectors,
                            unsigned char size_code) {
    if (n > layout::head_field && (piece[layout::head_field] & layout::head_map_flags) != 0)
        return layout::head_field;
    if (n > layout::count_field && piece[layout::count_field] != sectors)
        return layout::count_field;
    if (n > layout::size_field && piece[layout::size_field] != size_code)
        return layout::size_field;
    return -1;
}

// Reads one full piece of the boot area from the input image into the record
// buffer and checks it: a record (with its type byte) or a track header. A
// piece cut short means the boot area is not whole.
inline Outcome read_boot_piece(Run& run, std::size_t size, bool is_record) {
    std::uint64_t at = run.image.offset();
    std::size_t n = run.image.read(run.record, size);
    if (run.image.failed()) return Outcome::image_read;
    if (is_record) {
        if (n > 0 && !record_carries_sector(run.record[0])) return refuse(run, at);
    } else {
        long bad = bad_track_field(run.record, n, layout::track_sectors, layout::large_size_code);
        if (bad >= 0) return refuse(run, at + static_cast<std::uint64_t>(bad));
    }
    if (n < size) return refuse(run, at + n);
    return Outcome::done;
}

}  // namespace bootlay
