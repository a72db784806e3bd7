// The write's first pass: the whole image read under the known diskdefs
// (named/file_survey.h), before a byte of it is written, so that a system
// that would land on a live file or a directory is refused whatever the
// order of its tracks in the image.
#pragma once

#include "core/layout.h"
#include "core/raw_geometry.h"
#include "named/named_layouts.h"
#include "formats/formats.h"

namespace bootlay {

// Reads the image at fd, every track, into file_survey(), then puts fd
// back at its first byte, under every diskdef of the table. False when nothing is
// known: the image cannot be read twice (a pipe), or it broke before its
// end; the write then reads it as it would have. image_read when fd could
// not be put back. A raw image is read by its geometry, where one is given.
// The survey reads through the buffer the form then reads the image
// through, before the form has read anything into it.
Outcome survey_image(int fd, Buffer buffer, const Layout& layout, const ImageFormat* type, const RawGeometry& geometry,
                     bool& known);

}  // namespace bootlay
