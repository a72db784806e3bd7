// The steps both halves of the rewrite share.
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

}  // namespace bootlay
