// The steps every reading of an image shares.
#pragma once

#include "core/reader.h"

namespace bootlay {

inline Outcome refuse(Reading& reading, std::uint64_t offset) {
    reading.bad_offset = offset;
    return Outcome::bad_layout;
}

inline Outcome passage_fault(const Reading& reading) {
    return reading.image.fault() == Passage::Fault::read ? Outcome::image_read
                                                         : Outcome::output_write;
}

}  // namespace bootlay
