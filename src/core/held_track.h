// A disk being written into another container (--to), as the target format
// sees it: one whole track at a time, its sectors in stored order with the
// system already in the ones that get it. The conversion (forms/convert.*)
// reads the source into the writer's held track; the target's TrackWriter,
// made by its row's create, puts each held track into its container.
#pragma once

#include <cstddef>

#include "core/boot_area.h"
#include "core/disk.h"
#include "core/reading.h"
#include "core/sector.h"

namespace bootlay {

// The most data a track holds while it is written: as much as the largest
// system. A larger track is refused.
constexpr std::size_t max_held_track_data = max_system_size;

struct HeldSector {
    unsigned char number = 0;
    unsigned char size_code = 0;  // its own: a track can hold sectors of several sizes
    SectorState state;
    unsigned char fill = 0;  // Content::fill
    std::size_t at = 0;      // its data in HeldTrack::data: its size's bytes (Content::data)
    bool system = false;     // it holds a piece of the system
    unsigned char id_cylinder = 0, id_head = 0;  // as its ID records them, else the track's

    std::size_t size() const { return std::size_t{128} << size_code; }
};

struct HeldTrack {
    Track track;             // cylinder and head numbered by place where the format records none
    std::size_t count = 0;   // sectors, in stored order
    HeldSector sectors[max_track_sectors];
    unsigned char data[max_held_track_data];
};

// The first sector, in stored order, whose size is not the track's (its
// first sector's), or -1: for a container that gives a track one size.
inline int odd_sized(const HeldTrack& t) {
    for (std::size_t i = 0; i < t.count; ++i)
        if (t.sectors[i].size_code != t.track.size_code) return static_cast<int>(i);
    return -1;
}

// A container made from held tracks, in the target's workspace: start, put
// for each track in file order, end. Each returns done to go on; on
// unconvertible, refused() says where and why.
class TrackWriter {
public:
    // The track the conversion fills and hands to put.
    HeldTrack held;

    // Before the first track: what comes first (a header put again last).
    virtual Outcome start() { return Outcome::done; }
    virtual Outcome put(const HeldTrack& track) = 0;
    // The sides by which the container places tracks (cylinder x sides +
    // head), once every track is put; 0 for one that stores them in the
    // order they come.
    virtual unsigned sides() const { return 0; }
    // After the last track.
    virtual Outcome end() { return Outcome::done; }
    // A writer that must know every track's size before it puts the
    // first: where the source can be read twice, the conversion first
    // hands it the disk to measure (measuring on, nothing put out), then
    // again to put.
    virtual bool measures() const { return false; }
    virtual void measuring(bool) {}

    const Unconverted& refused() const { return refused_; }

protected:
    TrackWriter() = default;
    ~TrackWriter() = default;

    // The held track cannot go over: why, and which sector (-1 all of it).
    Outcome unconvertible(Unconverted::Why why, int sector) {
        refused_ = {why, held.track.cylinder, held.track.head, sector};
        return Outcome::unconvertible;
    }
    // The track cylinder.head, not held, cannot be made.
    Outcome unconvertible(Unconverted::Why why, unsigned cylinder, unsigned head) {
        refused_ = {why, cylinder, head, -1};
        return Outcome::unconvertible;
    }
    // The held track lies past the container's last place: it holds `limit` tracks.
    Outcome past_last(unsigned limit) {
        refused_ = {Unconverted::Why::past_last, held.track.cylinder, held.track.head, -1};
        refused_.limit = limit;
        return Outcome::unconvertible;
    }
    // A sector of the held track whose number has no place among first..last.
    Outcome misnumbered(int sector, unsigned first, unsigned last) {
        refused_ = {Unconverted::Why::number, held.track.cylinder, held.track.head, sector};
        refused_.first = first;
        refused_.last = last;
        return Outcome::unconvertible;
    }
    // The held track does not fit a revolution at this rate and speed.
    Outcome no_room(unsigned rate, unsigned rpm) {
        refused_ = {Unconverted::Why::no_room, held.track.cylinder, held.track.head, -1, rate, rpm};
        return Outcome::unconvertible;
    }

private:
    Unconverted refused_{};
};

}  // namespace bootlay
