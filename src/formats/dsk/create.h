// A DSK or EDSK image made from a disk in another container (--to dsk,
// --to edsk).
#pragma once

#include "formats/dsk/dsk.h"
#include "formats/format.h"

namespace bootlay::dsk {

template <Kind kind>
TrackWriter* create(Reading& target, const Layout& layout, const Synthesis& made, const ImageFormat& source);

}  // namespace bootlay::dsk
