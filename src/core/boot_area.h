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

// Which piece of the system each stored sector of a boot track gets, by its
// rank among the track's sector numbers (ties in stored order). A format
// tells the numbers as it reads them; the pieces are known once it has
// told them all.
class TrackPieces {
public:
    void number(std::size_t stored, unsigned char n) { numbers_[stored] = n; }
    unsigned char number_of(std::size_t stored) const { return numbers_[stored]; }

    // Gives each of the boot track's first `count` stored sectors, of
    // `sector` bytes, its piece, or no_piece.
    void assign(const BootTrack& boot, std::size_t count, std::size_t sector) {
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t rank = 0;
            for (std::size_t j = 0; j < count; ++j)
                if (numbers_[j] < numbers_[i] || (numbers_[j] == numbers_[i] && j < i)) ++rank;
            std::size_t nth = 0;
            piece_[i] = no_piece;
            system_at_[i] = 0;
            if (gets_piece(boot, rank, nth)) {
                piece_[i] = boot.first_piece + nth;
                system_at_[i] = static_cast<std::uint32_t>(boot.system_offset + nth * sector);
            }
        }
    }

    std::size_t piece(std::size_t stored) const { return piece_[stored]; }
    // The stored sector's piece, and where in the system it starts, put
    // into the part that hands it over.
    void give(SectorPart& part, std::size_t stored) const {
        part.piece = piece_[stored];
        part.system_at = system_at_[stored];
    }

private:
    unsigned char numbers_[max_track_sectors] = {};
    std::size_t piece_[max_track_sectors] = {};
    std::uint32_t system_at_[max_track_sectors] = {};
};

}  // namespace bootlay
