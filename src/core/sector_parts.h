// The one way a sector's stored bytes go from the passage to a visitor: a
// part at a time, since a sector can be larger than a passage's piece.
#pragma once

#include <algorithm>
#include <cstddef>

#include "core/disk.h"
#include "core/reading.h"

namespace bootlay {

// Hands the next part.size bytes of the image, from part.from on, to the
// visitor as parts of the sector, each then to `each(bytes, n)`, which
// disposes of it: passes it on, takes it out of the output, or puts the
// system over it first. part.from ends at the bytes there were, short of
// part.size only where the image ends. A sector of no stored bytes comes
// as one part of none.
template <class Each>
Outcome hand_parts(Reading& r, DiskVisitor& visitor, SectorPart& part, Each&& each) {
    for (;;) {
        const std::size_t want = std::min(part.size - part.from, Passage::max_piece);
        std::size_t n = 0;
        unsigned char* p = r.image.next(want, n);
        if (!p) return passage_fault(r);
        part.bytes = p;
        part.count = n;
        part.last = n < want || part.from + n == part.size;
        if (part.state.content == Content::fill && part.from == 0 && n > 0) part.fill = p[0];
        if (Outcome o = visitor.sector(part); o != Outcome::done) return o;
        if (Outcome o = each(p, n); o != Outcome::done) return o;
        part.from += n;
        if (part.last) return Outcome::done;
    }
}

}  // namespace bootlay
