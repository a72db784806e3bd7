// The extract: the system read back from an image's boot area, as the write
// would have put it there, and the system file it makes.
#pragma once

#include "core/bounds.h"
#include "core/layout.h"
#include "core/reading.h"
#include "formats/formats.h"

namespace bootlay {

// The state of an extract: the system as it is gathered, piece by piece.
struct Extraction : Reading {
    unsigned char system[max_system_size];
};

// Reads the image's header and the layout's boot tracks, as the write
// does, and gathers the system from their sectors: a compressed one gives
// its fill byte, a deleted one or one with a data error its data. A sector
// that gets a piece but holds no data is unreadable. Reads nothing after
// the boot tracks.
Outcome extract_image(Extraction& extraction, int image_fd, Buffer buffer, const Layout& layout,
                      const ImageFormat* type);

// The system file: the layout's offset in zero bytes, then the system.
// False when a write fails.
bool write_system_file(int fd, const Extraction& extraction, const Layout& layout);

}  // namespace bootlay
