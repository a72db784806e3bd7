// The TeleDisk format module: archives are read (--extract, --list), never
// written.
#pragma once

#include "formats/format.h"

namespace bootlay::td0 {

extern const ImageFormat format;

}  // namespace bootlay::td0
