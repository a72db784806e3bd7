// An IMD image made from a disk in another container (--to imd).
#pragma once

#include "formats/format.h"

namespace bootlay::imd {

Outcome write_disk(Reading& source, const Layout& layout, SystemSource& system, const Synthesis& made,
                   Reading& target);

}  // namespace bootlay::imd
