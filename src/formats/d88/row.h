// The D88 format module: a header with the disk's name, write protection,
// size and a table of track offsets, then the tracks, each a run of
// sectors that carry their own headers.
#pragma once

#include "formats/format.h"

namespace bootlay::d88 {

extern const ImageFormat format;

}  // namespace bootlay::d88
