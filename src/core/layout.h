// The boot layout: which tracks, in file order from the first, form a
// machine's boot area, and where the system file's bytes go in them. Every
// form is given one; none has a boot geometry of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/bounds.h"
#include "core/sector.h"

namespace bootlay {

struct BootTrack {
    unsigned char sectors;        // its sector count
    unsigned char size_code;      // its sectors hold 128 << size_code bytes
    unsigned char used;           // how many of its sectors get the system
    unsigned char low;            // the rank of the first of them, from 0
    std::uint32_t system_offset;  // where in the system its first piece starts
    std::size_t first_piece;      // the number of its first piece among all, from 0
};

struct Layout {
    BootTrack tracks[max_boot_tracks] = {};
    std::size_t track_count = 0;
    std::uint32_t start = 0;        // where the system starts in the system file
    std::uint32_t system_size = 0;  // the pieces' sizes summed
    std::size_t pieces = 0;         // the sectors that get the system, on all tracks
};

// The pieces follow one another in the system: each track's by sector
// number, the tracks in file order.

// Whether the sector of this rank on the track (its place among the track's
// sectors in the order of their numbers, from 0) gets a piece of the
// system, and which of the track's pieces it is, from 0.
constexpr bool gets_piece(const BootTrack& track, std::size_t rank, std::size_t& nth) {
    if (rank < track.low || rank - track.low >= track.used) return false;
    nth = rank - track.low;
    return true;
}

// Appends a boot track to the layout and keeps its totals: `used` of its
// sectors get the system, from the one of rank `low` on. False when the
// layout has no room for it or the system would outgrow max_system_size.
constexpr bool add_track(Layout& layout, unsigned char sectors, unsigned char size_code,
                         unsigned char used, unsigned char low = 0) {
    if (layout.track_count == max_boot_tracks || low + used > sectors || sectors == 0 ||
        size_code > max_size_code)
        return false;
    std::size_t size = used * sector_size(size_code);
    if (layout.system_size + size > max_system_size) return false;
    layout.tracks[layout.track_count++] = {sectors, size_code, used, low, layout.system_size, layout.pieces};
    layout.system_size += static_cast<std::uint32_t>(size);
    layout.pieces += used;
    return true;
}

// Where the system starts in the system file when the layout does not say:
// after the 2 KiB a CP/M system file keeps before the system itself.
constexpr std::uint32_t default_system_start = 2048;

// 18 x 128, 9 x 512, and the two lowest-numbered of 9 x 512, from the
// default offset: 18x128,9x512,9x512:2@2048.
constexpr Layout default_layout() {
    Layout layout;
    layout.start = default_system_start;
    add_track(layout, 18, 0, 18);
    add_track(layout, 9, 2, 9);
    add_track(layout, 9, 2, 2);
    return layout;
}

// What is wrong with a spelling that parse_layout refuses; the front end
// words each.
enum class LayoutFault {
    none,
    empty,        // nothing at all
    track_form,   // a track that is not COUNTxSIZE[:USED|:LOW-HIGH][*N]
    count,        // COUNT outside 1..255
    size,         // SIZE no sector size
    used,         // USED above COUNT
    range,        // LOW-HIGH not ranks of the track, from 1
    repeat,       // N outside 1..max_boot_tracks
    tracks,       // more than max_boot_tracks
    system_size,  // the pieces add up to more than max_system_size
    offset_form,  // @ without a number after it, or with more than one
    offset,       // OFFSET above 65535
    trailing,     // a track or another @ after the offset
    no_system,    // no sector gets the system
};

// Reads a layout written as the --layout option takes it: boot tracks in
// file order separated by commas, each COUNTxSIZE, then :USED (a count of
// the lowest-numbered sectors) or :LOW-HIGH (ranks from 1) when not all of
// its sectors get the system, then *N when the track comes N times over;
// then @OFFSET, decimal or 0x hex, when the system does not start at
// default_system_start.
// False, with the layout unchanged, for anything else; fault, when given,
// then says why.
bool parse_layout(const char* spelling, Layout& layout, LayoutFault* fault = nullptr);

// Reads the @OFFSET that may end a layout's name, from its @ on: 0 to 65535,
// decimal or 0x hex, and nothing after it; fault, when given, says why not.
bool parse_offset(const char* at, std::uint32_t& offset, LayoutFault* fault = nullptr);

// Writes the layout in that form into out (always ending it with a zero
// byte), tracks that repeat one another as *N; layout_text_max holds the
// longest.
constexpr std::size_t layout_text_max = max_boot_tracks * sizeof "255x8192:255-255," + sizeof "@65535";
void format_layout(const Layout& layout, char (&out)[layout_text_max]);

}  // namespace bootlay
