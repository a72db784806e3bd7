// An IMD image made from a disk in another container (--to imd).
#pragma once

#include "formats/format.h"

namespace bootlay::imd {

TrackWriter* create(Reading& target, const Layout& layout, const Synthesis& made, const ImageFormat& source);

}  // namespace bootlay::imd
