// An HFE image made from a disk in another container (--to hfe): each
// track laid out as IBM's formats lay it out, in the encoding and at the
// rate the disk records.
#pragma once

#include "formats/format.h"

namespace bootlay::hfe {

Outcome write_disk(Reading& source, const Layout& layout, SystemSource& system, const Synthesis& made,
                   Reading& target);

}  // namespace bootlay::hfe
