// An image format: a container that holds a disk. Each format is a module
// that reads its container into the disk model (core/disk.h) in one
// streaming pass, and writes the container back with the sectors that get
// the system holding it and everything else carried over as the format
// requires. The forms reach a format only through this table of its
// operations, one constant per format; the table of them is formats.h.
//
// A format module includes only core: the passage its bytes come through
// (core/passage.h, in Reading::image), the model it hands them over in
// (core/disk.h), the boot area that checks them against the layout and
// says which sectors get which piece (core/boot_area.h), the one loop that
// hands a sector over part by part (core/sector_parts.h), and, for the
// write, where the system's pieces come from (core/system_source.h).
//
// Its buffers are the reading's (core/format_state.h): everything a format
// keeps between its calls on a reading lies in one state of its own, made
// in the reading's workspace; it keeps nothing in statics.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/disk.h"
#include "core/layout.h"
#include "core/reading.h"
#include "core/system_source.h"

namespace bootlay {

// What a bitstream written from a disk is made at where the disk does not
// say (0: the disk's own, else 250 kbit/s at 300 rpm).
struct Synthesis {
    unsigned rate = 0;  // kbit/s
    unsigned rpm = 0;
};

struct ImageFormat {
    // As --type names it.
    const char* name;
    // As messages name it.
    const char* display_name;
    // Whether the write reads an image that no format recognises as this
    // format, as it always read one as IMD. One format says so.
    bool write_falls_back;
    // The fewest bytes an image of this format has: a shorter one has no
    // header.
    std::size_t least;
    // Whether the image's byte offsets locate what is read: true for
    // every format here. A format whose sectors are found by decoding a
    // track (a bitstream) has none; its Track::at, SectorPart::at and the
    // offsets it refuses at are then the first byte of the stored track
    // that holds them.
    bool byte_positions;
    // Whether an image is in this format, from its first bytes (n of them,
    // up to 1024; fewer only when the image is shorter) and its length (-1
    // when it is no regular file).
    bool (*recognise)(const unsigned char* head, std::size_t n, std::int64_t file_size);
    // Reads the container's header, keeping what the tool shows of it in
    // Reading::text, and setting Reading::write_protected where the
    // container records protection (the write then refuses it unless
    // forced). no_header when the image is too short to have one.
    Outcome (*read_header)(Reading& reading);
    // Reads the tracks after the header and hands them to the visitor: the
    // layout's, each checked against it, or the whole image.
    Outcome (*read_tracks)(Reading& reading, const Layout& layout, DiskVisitor& visitor, Extent extent);
    // After read_header: writes the rest of the container to the output,
    // the sectors that get the system holding the pieces `system` fills;
    // the visitor is told what read_tracks tells it. A format that cannot
    // put a piece where a sector's bytes lie (a bitstream, whose sectors
    // are encoded) rewrites the track that holds it and inserts that.
    // nullptr for a format that is only read.
    Outcome (*write_tracks)(Reading& reading, const Layout& layout, SystemSource& system, DiskVisitor& visitor);
    // Writes a whole disk in this container from another's: source, its
    // header read, is read whole (Extent::every_track) by its own format's
    // read_tracks into a visitor this format makes, in target's workspace,
    // which writes the container through target's passage from the model's
    // tracks and sectors alone, never the source container's bytes, the
    // sectors that get the system holding the pieces `system` fills.
    // nullptr: the format is not made from a disk.
    Outcome (*write_disk)(Reading& source, const Layout& layout, SystemSource& system, const Synthesis& made,
                          Reading& target);
};

}  // namespace bootlay
