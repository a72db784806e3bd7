// What every format's walk of its container has: the reading its bytes
// come through, the layout, the visitor it hands the disk to, the boot area
// that checks the disk against the layout, the pieces of the track at
// hand, how far it goes and, for the write, where the pieces come from.
// Each format derives its walk from it; read_by_walk and write_by_walk are
// the row's read_tracks and write_tracks for a walk that needs nothing
// else.
#pragma once

#include "core/boot_area.h"
#include "core/disk.h"
#include "core/layout.h"
#include "core/reading.h"
#include "core/system_source.h"

namespace bootlay {

class FormatWalk {
protected:
    FormatWalk(Reading& reading, const Layout& layout, DiskVisitor& visitor, Extent extent, SystemSource* system)
        : r_(reading), layout_(layout), visitor_(visitor), boot_(layout, visitor), extent_(extent),
          system_(system) {}
    ~FormatWalk() = default;

    // Whether the walk goes on past the layout's tracks.
    bool whole_image() const { return extent_ != Extent::boot_tracks; }

    Reading& r_;
    const Layout& layout_;
    DiskVisitor& visitor_;
    BootArea boot_;
    const Extent extent_;
    // The write's pieces, put where the sectors that get them lie; nullptr
    // for a reading, and for a write whose format puts them otherwise.
    SystemSource* const system_;
    TrackPieces pieces_;
};

// A walk made as Walk(reading, layout, visitor, extent[, system]), which
// walks by tracks().
template <class Walk>
Outcome read_by_walk(Reading& reading, const Layout& layout, DiskVisitor& visitor, Extent extent) {
    Walk walk(reading, layout, visitor, extent);
    return walk.tracks();
}

// The write: the whole image walked, the system put over the sectors that
// get it where they lie.
template <class Walk>
Outcome write_by_walk(Reading& reading, const Layout& layout, SystemSource& system, DiskVisitor& visitor) {
    Walk walk(reading, layout, visitor, Extent::whole_image, &system);
    return walk.tracks();
}

}  // namespace bootlay
