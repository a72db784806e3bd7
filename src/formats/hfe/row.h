// The HFE format module: a header with the drive's view of the disk (bit
// rate, rpm, interface, write protection), a list of the cylinders, then
// each cylinder's cells, its two sides taking turns in 256-byte halves of
// 512-byte blocks. A track's sectors are found in its cells (decode.h).
#pragma once

#include "formats/format.h"

namespace bootlay::hfe {

extern const ImageFormat format;

}  // namespace bootlay::hfe
