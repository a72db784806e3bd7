// The list: what a disk image holds, track by track, and where the layout
// puts the system on it.
#pragma once

#include <cstdio>

#include "core/disk.h"
#include "core/layout.h"
#include "core/reading.h"

namespace bootlay {

// Lists the tracks after the image's header, which read_header has read, to out:
// one line per track (wrapped onto indented lines when long) with its
// cylinder.head (its index where the format records none), mode (where
// the format records one), geometry and every sector in stored order, then
// a summary, which tells the bytes a format reads past its tracks. An image broken in the format itself is listed up to the break,
// and bad_layout returned, with no summary. Write errors are left in out's
// error indicator. A layout not given (the default) is not checked on an
// image whose format records no geometry: the summary says so instead, and
// no known layout is said to fit.
Outcome list_tracks(Reading& reading, const Layout& layout, std::FILE* out, bool layout_given = true);

// A form's reading with its boot area's lines held back, for a dry run:
// read(form, watcher) reads the image, telling the watcher what it reads,
// and the layout's tracks are held as --list lists them, the sectors that
// get the system as the write makes them when as_written. Returns read's
// outcome.
Outcome hold_boot_area(Reading& reading, const Layout& layout, bool as_written,
                       Outcome (*read)(void* form, DiskVisitor& watcher), void* form);

// Puts out what the last hold_boot_area held, once its reading was done,
// then a blank line and the layout's line.
void put_boot_area(std::FILE* out, const Layout& layout);

// What the disk holds where it first fails the layout, and what the layout
// wants there, as the list's summary says it; no line break.
void describe_misfit(std::FILE* out, const Misfit& misfit, const Layout& layout);

}  // namespace bootlay
