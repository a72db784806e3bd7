// An HFE image made from a disk in another container (--to hfe): each
// track laid out as IBM's formats lay it out, in the encoding and at the
// rate the disk records.
#pragma once

#include "formats/format.h"

namespace bootlay::hfe {

TrackWriter* create(Reading& target, const Layout& layout, const Synthesis& made, const ImageFormat& source);

}  // namespace bootlay::hfe
