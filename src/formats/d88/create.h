// A D88 image made from a disk in another container (--to d88).
#pragma once

#include "formats/format.h"

namespace bootlay::d88 {

TrackWriter* create(Reading& target, const Layout& layout, const Synthesis& made, const ImageFormat& source);

}  // namespace bootlay::d88
