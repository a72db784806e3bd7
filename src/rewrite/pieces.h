// The steps both halves of the rewrite share: checking the bytes that decide
// where later pieces fall.
#pragma once

#include "rewrite/rewrite.h"

namespace bootlay {

inline Outcome refuse(Run& run, std::uint64_t offset) {
    run.bad_offset = offset;
    return Outcome::bad_layout;
}

inline Outcome passage_fault(const Run& run) {
    return run.image.fault() == Passage::Fault::read ? Outcome::image_read
                                                     : Outcome::output_write;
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

}  // namespace bootlay
