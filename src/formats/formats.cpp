// Which format an image is in: IMD, the one the tool knows.
#include "formats/formats.h"

#include "formats/imd/format.h"

namespace bootlay {

Outcome read_header(Reading& reading) {
    reading.format = &imd::format;
    return reading.format->read_header(reading);
}

}  // namespace bootlay
