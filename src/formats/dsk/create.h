// A DSK or EDSK image made from a disk in another container (--to dsk,
// --to edsk).
#pragma once

#include "formats/dsk/dsk.h"
#include "formats/format.h"

namespace bootlay::dsk {

template <Kind kind>
Outcome write_disk(Reading& source, const Layout& layout, SystemSource& system, const Synthesis& made,
                   Reading& target);

}  // namespace bootlay::dsk
