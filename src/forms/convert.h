// The conversion (--to): the image read once by its own format, every
// track of it, and each track, the system in place, handed to the target
// format's track writer (its row's create). What a conversion checks is
// checked here alone: the layout, the directory where the system goes, the
// boot tracks in the places the target gives them; the image's write
// protection does not apply, since it is only read.
#pragma once

#include "core/layout.h"
#include "core/reading.h"
#include "forms/write.h"

namespace bootlay {

// Writes the image, with the system in its boot area, as the disk in the
// container to.to names, through to.target and to.buffer: refused with
// unconvertible where the disk cannot go over (run.refusal tells
// where), or read_only when the container is not made from a disk. An
// image already in that container is written as write_image writes it
// without a conversion. Else as write_image: the same first checks, an
// output of -1 a dry run, and the watcher told what the reading tells the
// conversion's checks.
Outcome convert_image(Run& run, const WriteFiles& files, Buffer buffer, const Layout& layout, const ImageFormat* type,
                      const Conversion& to, DiskVisitor* watcher = nullptr);

}  // namespace bootlay
