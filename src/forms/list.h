// The list: what a disk image holds, track by track, and where the layout
// puts the system on it.
#pragma once

#include <cstdio>

#include "core/layout.h"
#include "core/reading.h"

namespace bootlay {

// Lists the tracks after the image's header, which read_header has read, to out:
// one line per track (wrapped onto indented lines when long) with its
// cylinder.head (its index where the format records none), mode (where
// the format records one), geometry and every sector in stored order, then
// a summary, which tells the bytes a format reads past its tracks. An image broken in the format itself is listed up to the break,
// and bad_layout returned, with no summary. Write errors are left in out's
// error indicator.
Outcome list_tracks(Reading& reading, const Layout& layout, std::FILE* out);

// What the disk holds where it first fails the layout, and what the layout
// wants there, as the list's summary says it; no line break.
void describe_misfit(std::FILE* out, const Misfit& misfit, const Layout& layout);

}  // namespace bootlay
