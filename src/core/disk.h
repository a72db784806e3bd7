// A disk as every form sees it, whatever container holds it: tracks in file
// order, each with its geometry, and sectors, each with its number, what its
// record holds and where its bytes lie. An image format reads its container
// into these in one pass and hands them to a DiskVisitor; no form sees a
// container's own bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/layout.h"
#include "core/reading.h"

namespace bootlay {

// What a sector's record holds: its whole data, one byte that fills it, or
// nothing (the imaging tool could not read it).
enum class Content : unsigned char { data, fill, none };

struct SectorState {
    Content content = Content::data;
    bool deleted = false;     // written with a deleted-data mark
    bool data_error = false;  // read with a data error
};

// A track's header, or what there is of it before the image ends.
struct Track {
    std::uint64_t at = 0;         // its first byte in the image
    std::size_t index = 0;        // in file order, from 0; a raw image whose sides follow one another gives its place, 2C+H
    bool whole = false;           // the fields below are known only when it is
    unsigned cylinder = 0, head = 0;
    bool located = true;          // the format records cylinder and head (a raw image does not)
    char mode[16] = {};           // the recording mode as named, "" where the format keeps none
    unsigned count = 0;           // its sectors
    unsigned char size_code = 0;  // they hold 128 << size_code bytes
    const BootTrack* boot = nullptr;  // the layout's track it meets, if it is one

    std::size_t sector_size() const { return std::size_t{128} << size_code; }
};

constexpr std::size_t no_piece = ~std::size_t{0};

// A sector, handed over a part of its stored bytes at a time: sectors can be
// larger than the passage's pieces. A sector that stores no byte (a fill not
// yet there, or no data) comes as one part of none.
struct SectorPart {
    std::uint64_t at = 0;        // its record's first byte in the image
    std::size_t stored = 0;      // its place on the track, in stored order
    unsigned char number = 0;    // its sector number
    // The cylinder and head its ID records, where the format keeps them
    // (id): a sector may name another than its track's, as side-1 sectors
    // that say head 0 do.
    bool id = false;
    unsigned char id_cylinder = 0, id_head = 0;
    SectorState state;
    unsigned char fill = 0;      // Content::fill: the byte, once from + count > 0
    std::size_t size = 0;        // the bytes it stores: the sector's, 1 for a fill, 0 for none
    std::size_t sector = 0;      // the track's sector size
    std::size_t piece = no_piece;  // the piece of the system it gets
    std::uint32_t system_at = 0;   // where in the system that piece starts
    const unsigned char* bytes = nullptr;  // its stored bytes from..from+count
    std::size_t from = 0;
    std::size_t count = 0;
    bool last = false;           // no part follows: the sector is whole or the image ends

    bool whole() const { return last && from + count == size; }
};

// Misfit, where a disk first fails to meet the layout, is in reading.h.

// What a form does with the disk as it is read. Each call returns done to go
// on, or the outcome the reading ends with. Never deleted through this type.
class DiskVisitor {
public:
    virtual Outcome misfit(const Misfit&) { return Outcome::done; }
    virtual Outcome track(const Track&) { return Outcome::done; }
    virtual Outcome sector(const SectorPart&) { return Outcome::done; }
    // Bytes from `at` on that follow the tracks and go over unread as
    // tracks: a raw image's after the layout's, a D88 file's after its disk.
    virtual Outcome rest(std::uint64_t /*at*/, std::uint64_t /*size*/) { return Outcome::done; }
    // The image ends at `at`, where its header promises the track
    // cylinder.head next: a container that counts more than it holds.
    virtual Outcome ends_before(std::uint64_t /*at*/, unsigned /*cylinder*/, unsigned /*head*/) {
        return Outcome::done;
    }

protected:
    DiskVisitor() = default;
    DiskVisitor(const DiskVisitor&) = default;
    DiskVisitor& operator=(const DiskVisitor&) = default;
    ~DiskVisitor() = default;
};

// A form that refuses a disk where it first fails to fit the layout: the
// write and the extract. A watcher, when given, is told everything first
// (a dry run's listing).
class RefusingMisfits : public DiskVisitor {
public:
    explicit RefusingMisfits(Reading& reading, DiskVisitor* watcher = nullptr)
        : reading_(reading), watcher_(watcher) {}
    Outcome misfit(const Misfit& m) override {
        if (watcher_) watcher_->misfit(m);
        return refuse_misfit(reading_, m);
    }
    Outcome track(const Track& t) override { return watcher_ ? watcher_->track(t) : Outcome::done; }
    Outcome sector(const SectorPart& s) override { return watcher_ ? watcher_->sector(s) : Outcome::done; }
    Outcome rest(std::uint64_t at, std::uint64_t size) override {
        return watcher_ ? watcher_->rest(at, size) : Outcome::done;
    }

protected:
    Reading& reading_;
    DiskVisitor* const watcher_;
};

// How far a reading goes: the layout's tracks, or the whole image (with no
// checks past the first misfit); or the whole image as tracks, for a disk
// written into another container: what follows a raw image's boot tracks
// is then tracks of its last boot track's geometry.
enum class Extent { boot_tracks, whole_image, every_track };

}  // namespace bootlay
