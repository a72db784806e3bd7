// A D88 image made from a disk in another container (--to d88).
#pragma once

#include "formats/format.h"

namespace bootlay::d88 {

Outcome write_disk(Reading& source, const Layout& layout, SystemSource& system, const Synthesis& made,
                   Reading& target);

}  // namespace bootlay::d88
