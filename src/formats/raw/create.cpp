// A raw image made from a disk: each track's sectors in number order, each
// whole at its size. Nothing else is kept, so a sector without data or
// with a data error cannot go over. The tracks go in the order they come,
// unless --geometry gives a file order whose sides follow one another:
// then each goes where that order puts it, by its cylinder and head.
#include "formats/raw/create.h"

#include <algorithm>
#include <cstring>

#include "core/format_state.h"
#include "core/held_track.h"

namespace bootlay::raw {

namespace {

class Writer final : public TrackWriter {
public:
    explicit Writer(Reading& target) : target_(target), g_(target.geometry), placed_(g_.given() && g_.sides_apart()) {}

    // A file put track by track at its places must be one that can be positioned.
    Outcome start() override {
        if (placed_ && !target_.image.output_positioned()) return Outcome::output_write;
        return Outcome::done;
    }

    Outcome put(const HeldTrack& t) override {
        std::size_t order[max_track_sectors];
        // By number, ties in stored order; in place (a sort that takes a
        // buffer would need the C++ runtime's allocator).
        for (std::size_t i = 0; i < t.count; ++i) {
            std::size_t j = i;
            for (; j > 0 && t.sectors[order[j - 1]].number > t.sectors[i].number; --j) order[j] = order[j - 1];
            order[j] = i;
        }
        // A raw file places a sector by its number alone, the track's first
        // number plus its rank: the geometry's first, or without one the
        // track's lowest. A number outside the track's places, or one twice,
        // would put a sector where another belongs.
        const unsigned first = g_.given() ? g_.first : t.count ? t.sectors[order[0]].number : 0;
        const unsigned places = g_.given() ? g_.sectors : static_cast<unsigned>(t.count);
        for (std::size_t i = 0; i < t.count; ++i) {
            const HeldSector& s = t.sectors[order[i]];
            if (s.number != first + i) return misnumbered(s.number, first, first + places - 1);
            if (s.state.content == Content::none) return unconvertible(Unconverted::Why::no_data, s.number);
            if (s.state.data_error) return unconvertible(Unconverted::Why::data_error, s.number);
            if (s.state.deleted) return unconvertible(Unconverted::Why::deleted, s.number);
            // A raw image places a sector by its track alone.
            if (s.id_cylinder != static_cast<unsigned char>(t.track.cylinder) ||
                s.id_head != static_cast<unsigned char>(t.track.head))
                return unconvertible(Unconverted::Why::id, s.number);
        }
        // A raw track is of one sector size.
        if (const int odd = odd_sized(t); odd >= 0) return unconvertible(Unconverted::Why::sizes, t.sectors[odd].number);
        // Every track of a geometry given is of its sectors, whatever the order.
        if (g_.given() && (t.track.cylinder >= g_.cylinders || t.track.head >= g_.heads || t.count != g_.sectors ||
                           t.track.size_code != g_.size_code))
            return unconvertible(Unconverted::Why::geometry, -1);
        return placed_ ? put_placed(t, order) : put_next(t, order);
    }

    // Every track of the geometry was put, or the file has a hole.
    Outcome end() override {
        if (!placed_) return Outcome::done;
        for (std::size_t k = 0; k < g_.tracks(); ++k)
            if (!put_[k])
                return unconvertible(Unconverted::Why::missing, static_cast<unsigned>(k / 2),
                                     static_cast<unsigned>(k % 2));
        return Outcome::done;
    }

private:
    // After the tracks before it.
    Outcome put_next(const HeldTrack& t, const std::size_t* order) {
        const std::size_t size = t.track.sector_size();
        for (std::size_t i = 0; i < t.count; ++i) {
            const HeldSector& s = t.sectors[order[i]];
            bool put = true;
            if (s.state.content == Content::data) {
                put = target_.image.insert(t.data + s.at, size);
            } else {
                unsigned char fill[512];
                std::memset(fill, s.fill, sizeof fill);
                for (std::size_t done = 0; put && done < size; done += sizeof fill)
                    put = target_.image.insert(fill, std::min(sizeof fill, size - done));
            }
            if (!put) return passage_fault(target_);
        }
        return Outcome::done;
    }

    // At the track's place in the file's order: the geometry's sectors,
    // once; a run of sectors whose data follows one another in the held
    // track goes in one write.
    Outcome put_placed(const HeldTrack& t, const std::size_t* order) {
        const unsigned c = t.track.cylinder, h = t.track.head;
        const std::size_t k = std::size_t{c} * 2 + h;
        if (put_[k]) return unconvertible(Unconverted::Why::order, -1);
        put_[k] = true;
        const std::size_t size = t.track.sector_size();
        std::uint64_t at = g_.file_track(c, h) * g_.track_bytes();
        for (std::size_t i = 0; i < t.count;) {
            const HeldSector& s = t.sectors[order[i]];
            bool put = true;
            std::size_t run = 1;
            if (s.state.content == Content::data) {
                while (i + run < t.count && t.sectors[order[i + run]].state.content == Content::data &&
                       t.sectors[order[i + run]].at == s.at + run * size)
                    ++run;
                put = target_.image.put_at(at, t.data + s.at, run * size);
            } else {
                unsigned char fill[512];
                std::memset(fill, s.fill, sizeof fill);
                for (std::size_t done = 0; put && done < size; done += sizeof fill)
                    put = target_.image.put_at(at + done, fill, std::min(sizeof fill, size - done));
            }
            if (!put) return passage_fault(target_);
            at += run * size;
            i += run;
        }
        return Outcome::done;
    }

    Reading& target_;
    const RawGeometry g_;
    const bool placed_;
    bool put_[max_geometry_tracks] = {};
};

}  // namespace

TrackWriter* create(Reading& target, const Layout&, const Synthesis&, const ImageFormat&) {
    return &make_state<Writer>(target, target);
}

}  // namespace bootlay::raw
