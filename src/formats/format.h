// An image format: a container that holds a disk. Each format is a module
// that reads its container into the disk model (core/disk.h) in one
// streaming pass, and writes the container back with the sectors that get
// the system holding it and everything else carried over as the format
// requires. The forms reach a format only through this table of its
// operations, one constant per format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/disk.h"
#include "core/layout.h"
#include "core/reading.h"

namespace bootlay {

struct Run;

struct ImageFormat {
    // As --type names it.
    const char* name;
    // Whether an image is in this format, from its first bytes (n of them,
    // up to 1024; fewer only when the image is shorter) and its length (-1
    // when it is no regular file).
    bool (*recognise)(const unsigned char* head, std::size_t n, std::int64_t file_size);
    // Reads the container's header, keeping what the tool shows of it in
    // Reading::text. no_header when the image is too short to have one.
    Outcome (*read_header)(Reading& reading);
    // Reads the tracks after the header and hands them to the visitor: the
    // layout's, each checked against it, or the whole image.
    Outcome (*read_tracks)(Reading& reading, const Layout& layout, DiskVisitor& visitor, Extent extent);
    // After read_header: writes the rest of the container to the output,
    // the sectors that get the system holding its pieces (Run's system
    // source gives them); the visitor is told what read_tracks tells it.
    // nullptr for a format that is only read.
    Outcome (*write_tracks)(Run& run, const Layout& layout, DiskVisitor& visitor);
};

}  // namespace bootlay
