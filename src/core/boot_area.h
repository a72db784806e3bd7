// The boot area on a disk being read: which tracks, in file order, must meet
// the layout's boot tracks, whether their geometry does, and which of their
// sectors get which piece of the system. Every image format's reader asks
// it, so that the rules are the same for every container.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/disk.h"
#include "core/layout.h"

namespace bootlay {

// The largest sector count any format may give a track.
constexpr std::size_t max_track_sectors = 255;

class BootArea {
public:
    BootArea(const Layout& layout, DiskVisitor& visitor)
        : layout_(layout), visitor_(visitor), left_(layout.pieces) {}

    // The layout's track that the disk's track t must meet: nullptr past the
    // layout's tracks, or once the disk has failed to fit.
    const BootTrack* wanted(std::size_t t) const {
        return fitting_ && t < layout_.track_count ? &layout_.tracks[t] : nullptr;
    }

    // Checks a boot track's sector count or size code, found at byte `at`;
    // boot is cleared when it differs, after the misfit was handed to the
    // visitor. Done to go on.
    Outcome check_count(const BootTrack*& boot, std::size_t t, std::uint64_t at, unsigned found) {
        if (!boot || found == boot->sectors) return Outcome::done;
        boot = nullptr;
        return misfit({Misfit::Kind::count, at, t, found, 0});
    }
    Outcome check_size_code(const BootTrack*& boot, std::size_t t, std::uint64_t at, unsigned found) {
        if (!boot || found == boot->size_code) return Outcome::done;
        boot = nullptr;
        return misfit({Misfit::Kind::size_code, at, t, found, 0});
    }

    // Gives each stored sector of a boot track its piece, by its rank among
    // the track's sector numbers (ties in stored order): piece[i] and
    // system_at[i] for the ith stored sector, no_piece where it gets none.
    static void assign(const BootTrack& boot, const unsigned char* numbers, std::size_t count,
                       std::size_t sector, std::size_t* piece, std::uint32_t* system_at) {
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t rank = 0;
            for (std::size_t j = 0; j < count; ++j)
                if (numbers[j] < numbers[i] || (numbers[j] == numbers[i] && j < i)) ++rank;
            std::size_t nth = 0;
            piece[i] = no_piece;
            system_at[i] = 0;
            if (gets_piece(boot, rank, nth)) {
                piece[i] = boot.first_piece + nth;
                system_at[i] = static_cast<std::uint32_t>(boot.system_offset + nth * sector);
            }
        }
    }

    // A sector that gets a piece was read whole.
    void piece_read() { --left_; }

    // The image ends at `at`, in the disk's track t: in order once every
    // sector that gets the system is whole, a misfit before that.
    Outcome ended(std::uint64_t at, std::size_t t) {
        if (fitting_ && left_ > 0) return misfit({Misfit::Kind::ends, at, t, 0, left_});
        return Outcome::done;
    }

    bool fitting() const { return fitting_; }

private:
    Outcome misfit(const Misfit& m) {
        fitting_ = false;
        return visitor_.misfit(m);
    }

    const Layout& layout_;
    DiskVisitor& visitor_;
    std::size_t left_;
    bool fitting_ = true;
};

}  // namespace bootlay
