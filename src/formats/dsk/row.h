// The CPCEMU DSK format module, in its plain and extended forms.
#pragma once

#include "formats/format.h"

namespace bootlay::dsk {

extern const ImageFormat plain_format;     // --type dsk
extern const ImageFormat extended_format;  // --type edsk

}  // namespace bootlay::dsk
