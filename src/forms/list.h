// The list: what a disk image holds, track by track, and where the layout
// puts the system on it.
#pragma once

#include <cstdio>

#include "core/boot_area.h"
#include "core/bounds.h"
#include "core/disk.h"
#include "core/layout.h"
#include "core/reading.h"
#include "forms/list_tally.h"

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

// A track's sectors start in this column on each of its lines.
constexpr std::size_t list_sectors_column = 25;
// Room for "255de=ff#512" (a number, both marks, a fill byte and a piece
// number) and to spare.
constexpr std::size_t list_entry_max = 32;

// A track's line, held until the track is read, so that its sectors can be
// put in columns.
struct ListedLine {
    char prefix[64] = {};
    std::size_t column = list_sectors_column;
    std::size_t got = 0;
    char entries[max_track_sectors][list_entry_max] = {};
};

// A dry run's boot area: the layout's tracks as --list lists them, held
// while the form reads.
struct HeldBootArea {
    ListedLine lines[max_boot_tracks];
    std::size_t count = 0;  // as the last reading that was done held them
};

// What the list shows of a reading, told it track by track: the whole
// image with its summary, put out as it is read; or, as a dry run's
// watcher (the visitor a form is given to tell what it reads), the boot
// tracks alone, held until the form's reading is done.
class Lister : public TallyingVisitor {
public:
    // checked: whether the summary says if the boot area fits the layout
    // (a raw image has no geometry to check without a layout given).
    Lister(Reading& reading, const Layout& layout, std::FILE* out, bool checked);
    // The boot tracks into `held`, the sectors that get the system as the
    // write makes them when as_written, otherwise as the image holds them.
    Lister(Reading& reading, const Layout& layout, HeldBootArea& held, bool as_written);

    Outcome track(const Track& t) override;
    Outcome sector(const SectorPart& s) override;
    // Once the reading is done: the last line, and on done the summary, or
    // the boot tracks held.
    void finish(Outcome o);
    // The known layouts the disk's first tracks fit, and whose boot area
    // holds no directory; none where there is no geometry to check.
    void put_fits();
    // Reads the disk's directories as the tracks are listed.
    void survey();

private:
    enum class Shown { image, boot_area_read, boot_area_written };
    // Where the boot area first fails the layout, and what the layout wants
    // there.
    void put_misfit();
    // Puts out the track's line, once the track is read; a boot listing
    // holds it back instead.
    void put_line();

    Reading& r_;
    const Layout& layout_;
    std::FILE* out_;
    const bool checked_;
    const Shown shown_;
    HeldBootArea* held_area_ = nullptr;

    // The track being listed.
    bool line_open_ = false;
    ListedLine line_;
    std::size_t track_sector_ = 0;  // its sector size, which a sector of another size shows beside its number
    // A boot listing's: past the layout's tracks, and the lines held.
    bool past_boot_area_ = false;
    std::size_t held_ = 0;
};

// Puts out the boot area held, once its reading was done, then a blank
// line and the layout's line.
void put_boot_area(std::FILE* out, const HeldBootArea& held, const Layout& layout);

// What the disk holds where it first fails the layout, and what the layout
// wants there, as the list's summary says it; no line break.
void describe_misfit(std::FILE* out, const Misfit& misfit, const Layout& layout);

}  // namespace bootlay
