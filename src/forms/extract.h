// The extract: the system read back from an image's boot area, as the write
// would have put it there, and the system file it makes.
#pragma once

#include "core/bounds.h"
#include "core/disk.h"
#include "core/layout.h"
#include "core/reading.h"
#include "formats/formats.h"

namespace bootlay {

// The state of an extract: the system as it is gathered, piece by piece.
struct Extraction : Reading {
    unsigned char system[max_system_size];
    // Whether the image is first read whole under the known diskdefs
    // (forms/survey.h), so that a refusal can name the layouts it fits.
    bool survey = false;
};

// Reads the image's header and the layout's boot tracks, as the write
// does, and gathers the system from their sectors: a compressed one gives
// its fill byte, a deleted one or one with a data error its data. A sector
// that gets a piece but holds no data is unreadable. Reads nothing after
// the boot tracks. blank_system, unless Reading::force, when every byte of
// the system is one (Reading::blank_byte). The watcher, when given, is
// told what the reading tells the extract.
Outcome extract_image(Extraction& extraction, int image_fd, Buffer buffer, const Layout& layout,
                      const ImageFormat* type, DiskVisitor* watcher = nullptr);

// The system file: the layout's offset in zero bytes, then the system.
// False when a write fails.
bool write_system_file(int fd, const Extraction& extraction, const Layout& layout);

}  // namespace bootlay
