// The image formats the tool knows, and which one an image is in.
#pragma once

#include "core/reading.h"
#include "formats/format.h"

namespace bootlay {

// Starts reading the image: picks its format and reads its header
// (Reading::format and the shown text are then set).
Outcome read_header(Reading& reading);

}  // namespace bootlay
