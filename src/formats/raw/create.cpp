// A raw image made from a disk: each track's sectors in number order, each
// whole at its size. Nothing else is kept, so a sector without data or
// with a data error cannot go over.
#include "formats/raw/create.h"

#include <algorithm>
#include <cstring>

#include "core/format_state.h"
#include "core/held_track.h"

namespace bootlay::raw {

namespace {

class Writer final : public TrackWriter {
public:
    explicit Writer(Reading& target) : target_(target) {}

    Outcome put(const HeldTrack& t) override {
        std::size_t order[max_track_sectors];
        // By number, ties in stored order; in place (a sort that takes a
        // buffer would need the C++ runtime's allocator).
        for (std::size_t i = 0; i < t.count; ++i) {
            std::size_t j = i;
            for (; j > 0 && t.sectors[order[j - 1]].number > t.sectors[i].number; --j) order[j] = order[j - 1];
            order[j] = i;
        }
        for (std::size_t i = 0; i < t.count; ++i) {
            const HeldSector& s = t.sectors[order[i]];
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

private:
    Reading& target_;
};

}  // namespace

TrackWriter* create(Reading& target, const Layout&, const Synthesis&, const ImageFormat&) {
    return &make_state<Writer>(target, target);
}

}  // namespace bootlay::raw
