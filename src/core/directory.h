// The directory look: whether a sector that is to get the system holds a
// CP/M directory instead. A layout that puts the system there is wrong for
// the disk, and writing it would destroy the disk's files; the write refuses
// it and the list names no layout that would.
//
// A sector holds a directory when each of its 32-byte entries is either
// empty (0xE5 first) or a plausible entry, and at least one is a live file.
// A file (user 0-15) has a name and type of printable 7-bit characters once
// the attribute bits are cleared, a name that does not start with a space,
// an extent number under 32, a module number under 64 and a record count of
// 128 at most; CP/M 3's passwords (user 16-31) and disk label (0x20) have
// such a name too, and its time stamps (0x21) anything. System code fails
// this at its first entry that is none of these, and a blank disk (all
// 0xE5) holds no live file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/boot_area.h"
#include "core/bounds.h"
#include "core/disk.h"
#include "core/reading.h"
#include "core/layout.h"

namespace bootlay {

constexpr std::size_t directory_entry_size = 32;

// The look at one sector, given its stored bytes a part at a time, split
// anywhere.
class DirectoryLook {
public:
    // A new sector.
    void start();
    // Its next stored bytes.
    void bytes(const unsigned char* p, std::size_t n);
    // A sector that holds one byte throughout, instead of bytes().
    void fill(unsigned char b);

    // Once the sector's bytes are all given: whether it holds a directory.
    bool directory() const { return plausible_ && files_ > 0 && held_size_ == 0; }
    // Its live files, and the names of the first directory_names_kept of
    // them ("NAME.TYP", "3:NAME.TYP" for user 3).
    std::size_t files() const { return files_; }
    const char* name(std::size_t i) const { return names_[i]; }

private:
    void entry(const unsigned char* e);

    unsigned char held_[directory_entry_size] = {};
    std::size_t held_size_ = 0;
    bool plausible_ = true;
    std::size_t files_ = 0;
    char names_[directory_names_kept][directory_name_max] = {};
};

// Refuses a sector the look found a directory in, keeping where and what
// for the message (Reading::refusal): the byte its data starts at, the
// track it is on, its number.
Outcome refuse_directory(Reading& reading, std::uint64_t at, const Track& track, unsigned char number,
                         const DirectoryLook& look);

// What the look found on a disk's first tracks, sector by sector in stored
// order, so that any layout can be asked about them after one pass.
struct TrackLook {
    unsigned count = 0;
    unsigned char numbers[max_track_sectors] = {};
    bool directory[max_track_sectors] = {};
};

// Whether a sector that gets a piece of the system under the layout holds
// a directory: the disk's first tracks as looked at, `count` of them.
bool directory_in_boot_area(const Layout& layout, const TrackLook* tracks, std::size_t count);

}  // namespace bootlay
