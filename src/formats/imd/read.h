// The one parser of IMD images: the text header, then each track header
// and its sector records, read into the disk model. Every form reads
// through it, the write included: there it also takes the boot tracks out
// of the output for the rewrite to put back (rewrite.h), and leaves every
// later record where it lies.
#pragma once

#include "core/disk.h"
#include "core/layout.h"
#include "core/reading.h"

namespace bootlay::imd {

class BootRewrite;

// Passes the text header on, keeping what is shown of it. No header: the
// image is shorter than a header block. Refused at the image's length when
// no 0x1A ends it.
Outcome read_text_header(Reading& reading);

// Reads the tracks after the text header: the layout's, each checked (its
// sector count, then its size code) before the next byte is looked at, and
// with Extent::whole_image every later one. A record type above 0x08 or a
// size code above 6 is refused at its byte. The image may end once every
// sector that gets the system is whole; before that, its end is a misfit.
// With a rewrite, the boot tracks go to it instead of the output.
Outcome read_tracks(Reading& reading, const Layout& layout, DiskVisitor& visitor, Extent extent,
                    BootRewrite* rewrite = nullptr);

}  // namespace bootlay::imd
