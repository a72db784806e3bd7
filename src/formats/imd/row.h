// The IMD (ImageDisk) format module.
#pragma once

#include "formats/format.h"

namespace bootlay::imd {

extern const ImageFormat format;

}  // namespace bootlay::imd
