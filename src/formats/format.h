// An image format: a container that holds a disk. Each format is a module
// that reads its container into the disk model (core/disk.h) in one
// streaming pass, writes the container back with the sectors that get the
// system holding it and everything else carried over as the format
// requires, and, where it can, makes its container from a disk read from
// another. Everything the tool knows of a format is its row, one constant
// of this type per format; the table of them is formats.h, and the forms
// and the front end reach a format only through it.
//
// A format module includes only core, this header and its own files, never
// another format: the passage its bytes come through (core/passage.h, in
// Reading::image), the model it hands them over in (core/disk.h), the boot
// area that checks them against the layout and says which sectors get which
// piece (core/boot_area.h), the one loop that hands a sector over part by
// part (core/sector_parts.h), for the write where the system's pieces come
// from (core/system_source.h), and for a container made from a disk the
// held tracks it is given (core/held_track.h).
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

class TrackWriter;

// What a bitstream written from a disk is made at where the disk does not
// say (0: the disk's own, else 250 kbit/s at 300 rpm).
struct Synthesis {
    unsigned rate = 0;  // kbit/s
    unsigned rpm = 0;
    enum class Encoding : unsigned char { kept, fm, mfm } encoding = Encoding::kept;  // --encoding
};

struct ImageFormat {
    // As --type names it.
    const char* name;
    // As messages name it ("EDSK").
    const char* display_name;
    // As a message says what an image is ("an EDSK image").
    const char* title;
    // The file name extensions that name this container without doubt, in
    // lower case (any case matches); none for one whose extensions other
    // containers take too (.dsk, .img).
    const char* extensions[3];
    // Its place in the order the formats are tried on an image's content,
    // from 1, the most exact evidence first, so that no two formats claim
    // one image (no two rows share a rank, and none is above the number of
    // formats); 0 for a format never told by its content (raw).
    unsigned evidence;
    // Whether the write reads an image that no format recognises as this
    // format, as it always read one as IMD. One format says so.
    bool write_falls_back;
    // Whether the container records a disk's geometry: a raw image does
    // not, so that any layout would seem to fit it.
    bool records_geometry;
    // The fewest bytes an image of this format has: a shorter one has no
    // header.
    std::size_t least;
    // Whether the image's byte offsets locate what is read: false for HFE,
    // whose sectors are found by decoding a track's cells; its Track::at,
    // SectorPart::at and the offsets it refuses at are then the first byte
    // of the stored track that holds them.
    bool byte_positions;
    // Whether an image is in this format, from its first bytes (n of them,
    // up to 1024; fewer only when the image is shorter) and its length (-1
    // when it is no regular file).
    bool (*recognise)(const unsigned char* head, std::size_t n, std::int64_t file_size);
    // For a format never told by its content: whether a file of this
    // length could be an image of it with the layout's boot tracks (the
    // hint after a refused image). nullptr for the others.
    bool (*could_hold)(std::int64_t file_size, const Layout& layout);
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
    // put a piece where a sector's bytes lie (IMD, whose boot records may
    // grow; HFE, whose sectors are encoded in cells) rewrites the track
    // that holds it and inserts that. nullptr for a format that is only
    // read.
    Outcome (*write_tracks)(Reading& reading, const Layout& layout, SystemSource& system, DiskVisitor& visitor);
    // Makes, in target's workspace, the writer that puts a disk's held
    // tracks into this container through target's passage, from the
    // model's tracks and sectors alone (core/held_track.h); `source` is the
    // format the disk is read from, as the container may say. The
    // conversion (forms/convert.h) drives it. nullptr: the format is not
    // made from a disk.
    TrackWriter* (*create)(Reading& target, const Layout& layout, const Synthesis& made,
                           const ImageFormat& source);
};

}  // namespace bootlay
