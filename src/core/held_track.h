// A disk being written into another container (--to), as the target format
// sees it: one whole track at a time, its sectors in stored order with the
// system already in the ones that get it. The source's format reads its
// container into a TrackHolder; the target's format puts each held track.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/boot_area.h"
#include "core/directory.h"
#include "core/disk.h"
#include "core/reading.h"
#include "core/sector.h"
#include "core/system_source.h"

namespace bootlay {

// The most data a track holds while it is written: as much as the largest
// system. A larger track is refused.
constexpr std::size_t max_held_track_data = max_system_size;

struct HeldSector {
    unsigned char number = 0;
    SectorState state;
    unsigned char fill = 0;  // Content::fill
    std::size_t at = 0;      // its data in HeldTrack::data: sector size bytes (Content::data)
};

struct HeldTrack {
    Track track;             // cylinder and head numbered by place where the format records none
    std::size_t count = 0;   // sectors, in stored order
    HeldSector sectors[max_track_sectors];
    unsigned char data[max_held_track_data];
};

class TrackHolder : public DiskVisitor {
public:
    TrackHolder(Reading& source, SystemSource& system, HeldTrack& held)
        : source_(source), system_(system), held_(held) {}

    // After the source's read_tracks: puts the last track.
    Outcome finish() { return open_ ? close() : Outcome::done; }

    Outcome misfit(const Misfit& m) override { return refuse_misfit(source_, m); }

    Outcome track(const Track& t) override {
        if (open_)
            if (Outcome o = close(); o != Outcome::done) return o;
        // A track whose header the image cuts short cannot go over.
        if (!t.whole) return refuse_at_end(source_, t.at, "a track");
        held_.track = t;
        if (!t.located) {
            held_.track.cylinder = static_cast<unsigned>(t.index);
            held_.track.head = 0;
        }
        if (t.boot && boots_ < max_boot_tracks) boot_[boots_++] = {held_.track.cylinder, held_.track.head};
        held_.count = t.count;
        if (t.count > max_track_sectors) return unconvertible(Unconverted::Why::too_many, -1);
        if (t.count * t.sector_size() > max_held_track_data) return unconvertible(Unconverted::Why::too_large, -1);
        for (std::size_t i = 0; i < t.count; ++i) held_.sectors[i] = HeldSector{0, {Content::none}, 0, i * t.sector_size()};
        open_ = true;
        return Outcome::done;
    }

    Outcome sector(const SectorPart& p) override {
        if (p.stored >= held_.count) return refuse_at_end(source_, p.at, "a track");
        HeldSector& s = held_.sectors[p.stored];
        const std::size_t size = held_.track.sector_size();
        if (p.from == 0) {
            s.number = p.number;
            s.state = p.state;
        }
        if (p.state.content == Content::fill && p.from + p.count > 0) s.fill = p.fill;
        if (p.state.content == Content::data && p.count > 0)
            std::memcpy(held_.data + s.at + p.from, p.bytes, std::min(p.count, size - std::min(p.from, size)));
        if (!p.last) return Outcome::done;
        // The image ends inside the sector.
        if (!p.whole()) return refuse_at_end(source_, p.at + p.from + p.count, "a sector");
        if (p.piece == no_piece) return Outcome::done;
        // A directory where the system would go is refused, as the write
        // refuses it, unless forced.
        if (!source_.force && s.state.content != Content::none) {
            DirectoryLook look;
            look.start();
            if (s.state.content == Content::fill)
                look.fill(s.fill);
            else
                look.bytes(held_.data + s.at, size);
            if (look.directory()) return refuse_directory(source_, p.at, held_.track, s.number, look);
        }
        // The system's piece, as data read well: a sector stored without
        // data too, as the IMD write gives one; the target stores every
        // sector of the track whole.
        s.state = SectorState{};
        return system_.fill(p.system_at, held_.data + s.at, size);
    }

    // The track at hand cannot go over: why, and which sector (-1 all of it).
    Outcome unconvertible(Unconverted::Why why, int sector) {
        return refuse_unconverted(source_, {why, held_.track.cylinder, held_.track.head, sector});
    }

    // A container that places tracks by cylinder and head reads its boot
    // area from its first places: the layout's k-th track must land at place
    // k (cylinder x sides + head), not after a track the disk lacks, or the
    // disk made would not boot. Asked once the container's sides are known.
    Outcome boot_in_place(unsigned sides) {
        for (std::size_t k = 0; k < boots_; ++k)
            if (std::size_t{boot_[k].cylinder} * sides + boot_[k].head != k)
                return refuse_unconverted(source_,
                                          {Unconverted::Why::boot_place, boot_[k].cylinder, boot_[k].head, -1});
        return Outcome::done;
    }

protected:
    // Puts the held track into the target's container.
    virtual Outcome put(const HeldTrack& track) = 0;
    ~TrackHolder() = default;

private:
    Outcome close() {
        open_ = false;
        return put(held_);
    }

    Reading& source_;
    SystemSource& system_;
    HeldTrack& held_;
    bool open_ = false;
    struct Place {
        unsigned cylinder, head;
    };
    Place boot_[max_boot_tracks] = {};  // the source's boot tracks, in its order
    std::size_t boots_ = 0;
};

}  // namespace bootlay
