// The one parser of DSK and EDSK images: the disk information block, then
// each track block, read into the disk model. Every form reads through it;
// for the write it also puts the system into the sectors that get it, in
// place, and clears their status: a sector's size never changes, so the
// container's sizes stay as they are.
#pragma once

#include "core/disk.h"
#include "core/layout.h"
#include "core/reading.h"
#include "core/system_source.h"
#include "formats/dsk/dsk.h"

namespace bootlay::dsk {

// Checks the disk information block and keeps what is shown of it, leaving
// it in the passage for read_tracks. No header: the image is shorter than
// the block. Refused at the first field that cannot describe a disk: sides
// other than 1 or 2; a track block too small for its track information
// (plain); more track blocks than the size table holds (extended).
Outcome read_header(Reading& reading, Kind kind);

// Reads the disk information block again, then the track blocks in file
// order: the layout's, each checked before its sectors are looked at, and
// with Extent::whole_image every one the header counts. A track block is
// refused at its first byte that breaks the container: no Track-Info
// signature, a size code above 6, more sectors than the block's entries
// hold, sectors whose data overruns the block. A boot track's size code,
// sector count and each sector's size code are checked against the layout.
// With a system (the write), the sectors that get the system hold it and have
// their status cleared; one whose stored length is not its size is refused
// as unreadable.
Outcome read_tracks(Reading& reading, Kind kind, const Layout& layout, DiskVisitor& visitor, Extent extent,
                    SystemSource* write = nullptr);

}  // namespace bootlay::dsk
