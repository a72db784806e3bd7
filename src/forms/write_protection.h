// Write protection: a container that records it (its read_header sets
// Reading::write_protected) is not written over, unless --force says so.
// One rule for every container, so that each only reports what it records.
#pragma once

#include "core/reading.h"

namespace bootlay {

inline Outcome check_write_protection(const Reading& reading) {
    return reading.write_protected && !reading.force ? Outcome::write_protected : Outcome::done;
}

}  // namespace bootlay
