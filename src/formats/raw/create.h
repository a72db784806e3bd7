// A raw sector image made from a disk in another container (--to raw).
#pragma once

#include "formats/format.h"

namespace bootlay::raw {

TrackWriter* create(Reading& target, const Layout& layout, const Synthesis& made, const ImageFormat& source);

}  // namespace bootlay::raw
