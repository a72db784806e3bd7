// The write: the system put into the boot area's sectors by the image's own
// format, everything else carried over. One entry, write_image, which the
// executable, the tests and the fuzzer all call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/disk.h"
#include "core/layout.h"
#include "named/named_layouts.h"
#include "core/reading.h"
#include "formats/formats.h"

namespace bootlay {

// Short system files are padded as CP/M pads an unwritten sector.
constexpr unsigned char system_filler = 0xE5;

// The state of a write: its reading. The system file is read at offsets,
// piece by piece, as the format asks (write.cpp).
// The state of a write: the reading, and the container the output's name
// names (format_of_extension), which must be the output's unless forced.
struct Run : Reading {
    const ImageFormat* output_named = nullptr;
    // Whether the image is first read whole under the known diskdefs
    // (forms/survey.h), and refused, as directory, where the system would
    // land on a live file or a directory; under `diskdef` alone (the
    // layout's own) where its directory reads sound.
    bool survey = false;
    const NamedLayout* diskdef = nullptr;
    bool surveyed = false;  // what the survey found is known
};

struct WriteFiles {
    int image;   // read in one pass
    int system;  // read at offsets
    int output;  // written in one pass
};

// Writes the image with the system in its boot area to the output, through
// the buffer: the header and every track in file order, the layout's boot
// tracks checked against it. read_only, with nothing written, for an image
// in a format that is only read. no_system, before anything is read, when the
// system file ends at or before the layout's offset. The output is complete
// only on done, and everything passed on is then written; on any other
// outcome it holds only the whole blocks written before the refusal: none
// while the image's header and boot tracks, as written, fit one block.
// An image no format recognises is written as the format the write falls
// back to. A sector that gets the system and holds a CP/M directory
// (core/directory.h) is refused, as directory, before its piece goes over
// it, unless Reading::force. An output of -1 writes nothing: every check,
// no output (a dry run). The watcher, when given, is told what the reading
// tells the write's checks (not by a conversion, which reads the image by
// its own format's disk). misnamed, before anything is read past the first piece, when
// run.output_named is another container than the output's and run.force
// is not set.
//
// With `to` (--to), the output is the disk in that container: the image is
// read by its own format track by track and written by to's write_disk,
// through `target` and its buffer; refused with unconvertible where the
// disk cannot go over (run.refusal tells where), or read_only when the
// container is not made from a disk. An image already in that container is
// written as without it.
struct Conversion {
    const ImageFormat* to;
    Synthesis made;
    Reading* target;
    Buffer buffer;
};
Outcome write_image(Run& run, const WriteFiles& files, Buffer buffer, const Layout& layout, const ImageFormat* type,
                    const Conversion* to = nullptr, DiskVisitor* watcher = nullptr);

}  // namespace bootlay
